#pragma once

#include <string_view>

namespace wendrak {

/// Where screen text goes: the display, or standard output as a byte stream.
enum class OutputMode { console, redirected };

/// Whether the display shows its cursor.
enum class CursorVisibility { hidden, shown };

/// The number of columns (W) and rows (H) of a display.
struct DisplaySize {
    int width = 80;
    int height = 25;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

/// A cell position, 1-based.
struct CellPosition {
    int row = 1;
    int column = 1;
    friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

/// What the screen model draws on. The model decides every cell and every
/// cursor move; a display only carries them out, collecting its output until
/// flush so that each screen operation reaches the host in one piece. Cells
/// are always written and blanked with attribute 07h, light grey on black.
class Display {
public:
    virtual ~Display() = default;

    /// W and H, fixed for the run.
    virtual DisplaySize size() const = 0;
    /// Console output, or a byte stream that receives the screen text.
    virtual OutputMode output_mode() const = 0;
    /// Where the cursor stood when the program started.
    virtual CellPosition cursor_at_start() const = 0;

    /// Takes the display over for the run: from here on only the model places
    /// cells. Called once, at the first screen operation.
    virtual void start() = 0;
    /// Writes the glyphs of the bytes from the cell at row/column rightwards;
    /// the run never passes column W.
    virtual void put_glyphs(CellPosition at, std::string_view bytes) = 0;
    /// Blanks rows first..last, all W columns.
    virtual void blank_rows(int first, int last) = 0;
    /// Moves rows 2..H-1 up by one and blanks row H-1; row H stays as it is.
    virtual void scroll_text_window() = 0;
    /// Puts the display's cursor on a cell (column 1..W).
    virtual void place_cursor(CellPosition at) = 0;
    /// Shows or hides the display's cursor.
    virtual void set_cursor_visibility(CursorVisibility visibility) = 0;
    /// Sounds the bell: the byte 07h to standard output.
    virtual void bell() = 0;
    /// Writes bytes to standard output as they are: the byte stream of
    /// redirected output (on the console the model draws every byte itself).
    virtual void write_direct(std::string_view bytes) = 0;
    /// Hands everything collected so far to the host.
    virtual void flush() = 0;
    /// Puts back what start changed and leaves the cursor visible at the
    /// given cell; writes everything still collected. Safe to call twice.
    virtual void end(CellPosition cursor) = 0;
};

}  // namespace wendrak
