/*
 * Turns the cells of an emulated terminal into one SVG image. screen_picture_svg writes the frame
 * and the background, then places one text element for each row that is not blank, with row_markup
 * supplying the escaped text and its width in cells. A cell with a special rendition stops the
 * work with an exception, so no partial picture is returned.
 */
#include "docs/tools/screen_picture.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/terminal/cp437_glyphs.h"

namespace wendrak::pictures {

namespace {

// A cell of 9 x 18 pixels fits a 15-pixel monospace font; the text length
// of each row pins the glyphs to the grid whatever font the viewer has.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kFontSize = 15;
// Measured from the top of a cell, since SVG places text by its baseline.
constexpr int kBaseline = 14;
constexpr int kMargin = 8;
// Attribute 07h: light grey on black.
constexpr std::string_view kForeground = "#aaaaaa";
constexpr std::string_view kBackground = "#000000";

// Escapes what element content needs. Quotes pass unchanged, so the result does not suit an
// attribute value.
void append_escaped(std::string& out, char32_t code) {
    switch (code) {
    case U'&':
        out += "&amp;";
        return;
    case U'<':
        out += "&lt;";
        return;
    case U'>':
        out += "&gt;";
        return;
    default:
        append_utf8(out, code);
    }
}

// The row's cells up to its last non-blank one, escaped for XML, and how many cells that is.
std::pair<std::string, int> row_markup(const test_support::VtermScreen& screen, int row) {
    std::string text;
    // Blanks wait here until a glyph follows them, so those at the end of the row are dropped.
    std::string pending_blanks;
    int cells = 0;
    for (int column = 1; column <= screen.columns(); ++column) {
        // Checked before the blank test, so a blank cell with another rendition is refused too.
        if (!screen.cell_has_normal_rendition(row, column)) {
            throw std::runtime_error("cell " + std::to_string(row) + "," + std::to_string(column) +
                                     " has a rendition that the pictures do not draw");
        }
        const char32_t code = screen.cell(row, column);
        if (code == U' ') {
            pending_blanks += ' ';
            continue;
        }
        text += pending_blanks;
        pending_blanks.clear();
        append_escaped(text, code);
        // Counts the blanks in between: "A  B" from column 1 gives 4.
        cells = column;
    }
    return {text, cells};
}

std::string number(int value) { return std::to_string(value); }

}  // namespace

// An 80 x 25 screen gives 2 * 8 + 80 * 9 = 736 by 2 * 8 + 25 * 18 = 466 pixels.
std::string screen_picture_svg(const test_support::VtermScreen& screen, std::string_view title) {
    const int width = 2 * kMargin + screen.columns() * kCellWidth;
    const int height = 2 * kMargin + screen.rows() * kCellHeight;
    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
    svg += "<title>";
    // Each byte is taken as one code point, which suits an ASCII title.
    for (const char byte : title) append_escaped(svg, static_cast<unsigned char>(byte));
    svg += "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(kBackground) + "\"/>\n";
    svg += "<g font-family=\"'DejaVu Sans Mono', monospace\" font-size=\"" + number(kFontSize) + "\" fill=\"" +
           std::string(kForeground) + "\" xml:space=\"preserve\">\n";
    for (int row = 1; row <= screen.rows(); ++row) {
        const auto [text, cells] = row_markup(screen, row);
        // A skipped row still keeps its space, as y comes from the row number.
        if (cells == 0) continue;
        // NEXT on row 2 gets y = 8 + 18 + 14 = 40 and a text length of 4 * 9 = 36.
        svg += "<text x=\"" + number(kMargin) + "\" y=\"" + number(kMargin + (row - 1) * kCellHeight + kBaseline) +
               "\" textLength=\"" + number(cells * kCellWidth) + "\" lengthAdjust=\"spacingAndGlyphs\">" + text +
               "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace wendrak::pictures
