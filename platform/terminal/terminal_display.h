#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/display.h"
#include "platform/terminal/cp437_glyphs.h"
#include "platform/terminal/screen_output.h"
#include "platform/signals/terminal_events.h"

namespace wendrak {

/// The screen on a terminal, driven with the ECMA-48 and DEC sequences that
/// every terminal in use understands, so that TERM is never consulted. While
/// the display is taken over, autowrap is off, the scroll region is the text
/// window, and the rendition is the normal one (attribute 07h).
///
/// The screen keeps the size it had at start; it keeps a copy of every cell
/// the model drew, so that it can draw the whole screen again after a stop
/// or when the terminal changes its size. A terminal smaller than the screen
/// shows its top left corner: what lies outside is not drawn.
class TerminalDisplay final : public Display, private TerminalClaim {
public:
    /// A display of the given size writing to the terminal on fd.
    TerminalDisplay(int fd, DisplaySize size, GlyphCharset charset);
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    DisplaySize size() const override { return size_; }
    OutputMode output_mode() const override { return OutputMode::console; }
    CellPosition cursor_at_start() const override;
    void start() override;
    void put_glyphs(CellPosition at, std::string_view bytes) override;
    void blank_rows(int first, int last) override;
    void scroll_text_window() override;
    void place_cursor(CellPosition at) override;
    void set_cursor_visibility(CursorVisibility visibility) override;
    void bell() override;
    void write_direct(std::string_view bytes) override;
    void flush() override;
    void end(CellPosition cursor) override;

private:
    void give_back() override;
    void take_again() override;
    void resized() override;

    int rows_shown() const;
    int columns_shown() const;
    int window_bottom() const;
    void enter_modes();
    void set_scroll_region();
    void move_to(CellPosition at);
    void draw_glyphs(CellPosition at, std::string_view bytes);
    void draw_row(int row);
    void redraw();
    void write_out();

    int fd_;                // standard output, lent: the display never closes it
    ScreenOutput output_;   // the writes to fd_
    DisplaySize size_;      // W x H, as at start
    DisplaySize terminal_;  // the terminal's size now
    GlyphCharset charset_;
    std::string pending_;
    std::vector<std::string> picture_;  // the screen bytes of every cell, row by row
    bool taken_over_ = false;
    // Where the terminal's cursor is, when known; writing into the last
    // column or direct bytes leave it unknown.
    std::optional<CellPosition> cursor_;
    std::optional<CursorVisibility> visibility_;
    CellPosition placed_;   // where the model last put the cursor
};

}  // namespace wendrak
