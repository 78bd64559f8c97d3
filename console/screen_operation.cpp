#include "console/screen_operation.h"

#include <algorithm>

namespace wendrak {

void begin_screen_operation(Screen& screen) {
    ScreenState& state = screen.state;
    if (state.started) return;
    state.started = true;
    Display& display = *screen.display;
    display.start();
    display.set_cursor_visibility(CursorVisibility::hidden);
    // The cursor stood on the bottom row at start: the text window makes room
    // on its last row, which is where output begins.
    if (state.scroll_pending) {
        state.scroll_pending = false;
        display.scroll_text_window();
    }
}

void finish_screen_operation(Screen& screen) {
    // A hidden cursor is not moved after every byte; a shown one follows the model.
    if (screen.state.cursor_visible) screen.display->place_cursor(shown_cursor_cell(screen.state));
    screen.display->flush();
}

CellPosition shown_cursor_cell(const ScreenState& state) {
    return {state.row, std::min(state.column, state.width)};
}

}  // namespace wendrak
