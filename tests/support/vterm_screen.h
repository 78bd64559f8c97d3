#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace wendrak::test_support {

/// A cell position on the emulated terminal, 1-based.
struct TerminalCell {
    int row = 1;
    int column = 1;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

/// The rows of the terminal's scroll region, 1-based and inclusive.
struct ScrollRegion {
    int top = 1;
    int bottom = 1;
    friend bool operator==(const ScrollRegion&, const ScrollRegion&) = default;
};

/// A real terminal emulator (libvterm, UTF-8 mode) that is fed what the
/// program wrote and read back as a grid of cells. Besides the screen it keeps
/// the modes that the bytes set: autowrap, scroll region, cursor visibility.
class VtermScreen {
public:
    /// A blank terminal of rows x columns, cursor at 1,1, autowrap on.
    VtermScreen(int rows, int columns);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    /// Feeds output bytes to the terminal.
    void feed(std::string_view bytes);
    /// Gives the terminal a new size, as a terminal window does when it is
    /// dragged: the scroll region becomes the whole screen again.
    void resize(int rows, int columns);

    /// The text of a row as UTF-8, trailing blanks trimmed (blank cells are blanks).
    std::string row_text(int row) const;
    /// The code point shown in a cell; U+0020 for a blank cell.
    char32_t cell(int row, int column) const;
    /// True when the cell has the normal rendition: default colours, no attributes.
    bool cell_has_normal_rendition(int row, int column) const;
    /// Where the terminal's cursor is.
    TerminalCell cursor() const;
    /// Whether the terminal shows its cursor (DECTCEM).
    bool cursor_visible() const;
    /// Whether autowrap (DECAWM) is on.
    bool autowrap() const;
    /// The scroll region (DECSTBM); the whole screen unless narrowed.
    ScrollRegion scroll_region() const;
    /// True when the pen writes with the normal rendition (after SGR 0).
    bool pen_is_normal() const;
    /// How often the bell (07h) rang.
    int bells() const;
    int rows() const { return rows_; }
    int columns() const { return columns_; }

private:
    struct Emulator;
    struct ModeLog;

    int rows_;
    int columns_;
    std::unique_ptr<Emulator> emulator_;
    std::unique_ptr<ModeLog> modes_;
};

}  // namespace wendrak::test_support
