#pragma once

#include <optional>
#include <source_location>
#include <string_view>

#include "platform/terminal/display.h"

namespace wendrak {

/// The screen model: a W x H grid whose rows 1..H-1 are the text window and
/// whose row H is never scrolled. The display only draws what this decides.
struct ScreenState {
    int width = 80;                 ///< W
    int height = 25;                ///< H
    int row = 1;                    ///< cursor row, 1..H
    int column = 1;                 ///< cursor column, 1..W+1 (W+1: wrap pending)
    bool cursor_visible = false;
    bool scroll_pending = false;    ///< started on row H: scroll once at the first operation
    bool started = false;           ///< the first screen operation has hidden the cursor
    OutputMode mode = OutputMode::console;  ///< fixed at start: stdout_is_console
    int redirected_column = 1;      ///< next column of the byte stream, redirected output only
};

/// The screen: its model and the display it drives.
struct Screen {
    ScreenState state;
    Display* display = nullptr;
};

/// Reads the starting state from the display: size, cursor position, output
/// mode. Draws nothing; the display is taken over at the first operation.
void screen_start(Screen& screen);
/// Puts back what the run changed on the console: cursor, modes, scroll region.
/// Safe to call twice.
void screen_end(Screen& screen);

/// True when standard output is the console.
bool stdout_is_console(const Screen& screen);

/// Writes the text and a line end to the screen.
void print_line(Screen& screen, std::string_view text,
                std::source_location where = std::source_location::current());
/// Applies the screen's rule for one byte: glyph, control function, wrap, scroll.
void screen_put_byte(Screen& screen, unsigned char byte);
/// The column at which the next byte would be written.
int screen_column(const Screen& screen);
/// W, the number of columns.
int screen_width(const Screen& screen);
/// Blanks every row, the bottom row included, and homes the cursor.
void clear_screen(Screen& screen, std::source_location where = std::source_location::current());
/// Moves the cursor and sets its visibility; an absent value keeps the current one.
/// Raises error 5 for a value out of range.
void locate(Screen& screen, std::optional<int> row, std::optional<int> column,
            std::optional<int> cursor_visible = std::nullopt,
            std::source_location where = std::source_location::current());
/// Sounds the bell: the byte 07h to standard output.
void beep(Screen& screen, std::source_location where = std::source_location::current());
/// Writes bytes as the console's own output shows them, as the error report
/// does: from the cursor on, wrapping at column W, CR to column 1 and LF a
/// line advance, so that whatever follows starts on the row below, on any
/// width. Redirected, the bytes go to standard output as they are.
void screen_write_direct(Screen& screen, std::string_view bytes);

}  // namespace wendrak
