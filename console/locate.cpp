#include "console/screen.h"

#include "console/screen_operation.h"
#include "runtime/call_site.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

bool given_and_outside(std::optional<int> value, int low, int high) {
    return value && (*value < low || *value > high);
}

// The refusal comes after a visibility change that has already taken effect,
// so that change reaches the display before the error is raised.
[[noreturn]] void refuse(Screen& screen) {
    finish_screen_operation(screen);
    raise_error(err::illegal_function_call);
}

}  // namespace

void locate(Screen& screen, std::optional<int> row, std::optional<int> column,
            std::optional<int> cursor_visible, std::source_location where) {
    ProgramCall call{where};
    begin_screen_operation(screen);
    ScreenState& state = screen.state;
    if (given_and_outside(row, 0, 255) || given_and_outside(column, 0, 255) ||
        given_and_outside(cursor_visible, 0, 255)) {
        refuse(screen);
    }
    if (cursor_visible) {
        if (*cursor_visible != 0 && *cursor_visible != 1) refuse(screen);
        state.cursor_visible = *cursor_visible == 1;
        screen.display->set_cursor_visibility(state.cursor_visible ? CursorVisibility::shown
                                                                   : CursorVisibility::hidden);
    }
    // Row H lies outside the text window but may be chosen.
    if (given_and_outside(row, 1, state.height) || given_and_outside(column, 1, state.width)) {
        refuse(screen);
    }
    state.row = row.value_or(state.row);
    state.column = column.value_or(state.column);
    finish_screen_operation(screen);
}

}  // namespace wendrak
