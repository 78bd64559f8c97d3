/*
 * Turns public screen calls into changes of the ScreenState model, which the Display behind
 * screen.display then draws. screen_start needs that pointer set and has to run first, because it
 * fills in the size, mode and cursor that later calls read. Calls that write run between
 * begin_screen_operation and finish_screen_operation, so the display is taken over before the
 * first byte and flushed after the last.
 */
#include "console/screen.h"

#include "console/screen_bytes.h"
#include "console/screen_operation.h"
#include "runtime/call_site.h"

namespace wendrak {

void screen_start(Screen& screen) {
    const Display& display = *screen.display;
    ScreenState& state = screen.state;
    const DisplaySize size = display.size();
    state = ScreenState{};
    state.width = size.width;
    state.height = size.height;
    state.mode = display.output_mode();
    const CellPosition cursor = display.cursor_at_start();
    state.row = cursor.row;
    state.column = cursor.column;
    // Output never starts on the bottom row: the shell left the cursor there,
    // so the text window will scroll once and output begins on row H-1.
    if (state.row == state.height) {
        // With H = 25, a start on row 25 becomes row 24; begin_screen_operation does the owed
        // scroll.
        state.row = state.height - 1;
        state.scroll_pending = true;
    }
}

void screen_end(Screen& screen) {
    if (screen.display == nullptr) return;
    screen.display->end(shown_cursor_cell(screen.state));
}

bool stdout_is_console(const Screen& screen) { return screen.state.mode == OutputMode::console; }

void print_line(Screen& screen, std::string_view text, std::source_location where) {
    ProgramCall call{where};
    begin_screen_operation(screen);
    // A text that would not fit into the rest of a begun row starts on a new one.
    const long used = screen_column(screen) - 1;
    // With W = 80 and 5 used, 75 bytes stay and 76 move down. At column 1 a long text just wraps,
    // since a line end there would leave an empty row.
    if (used != 0 && static_cast<long>(text.size()) > screen_width(screen) - used) {
        apply_screen_byte(screen, 0x0D);
    }
    apply_screen_text(screen, text);
    apply_screen_byte(screen, 0x0D);
    finish_screen_operation(screen);
}

void screen_put_byte(Screen& screen, unsigned char byte) {
    begin_screen_operation(screen);
    apply_screen_byte(screen, byte);
    finish_screen_operation(screen);
}

int screen_column(const Screen& screen) {
    return screen.state.mode == OutputMode::redirected ? screen.state.redirected_column
                                                       : screen.state.column;
}

int screen_width(const Screen& screen) { return screen.state.width; }

void clear_screen(Screen& screen, std::source_location where) {
    ProgramCall call{where};
    begin_screen_operation(screen);
    screen.display->blank_rows(1, screen.state.height);
    // Only the grid's cursor goes home; redirected_column keeps its value.
    screen.state.row = 1;
    screen.state.column = 1;
    finish_screen_operation(screen);
}

void beep(Screen& screen, std::source_location where) {
    ProgramCall call{where};
    begin_screen_operation(screen);
    screen.display->bell();
    finish_screen_operation(screen);
}

void screen_write_direct(Screen& screen, std::string_view bytes) {
    begin_screen_operation(screen);
    apply_direct_text(screen, bytes);
    finish_screen_operation(screen);
}

}  // namespace wendrak
