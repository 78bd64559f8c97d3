#pragma once

#include "console/screen.h"

namespace wendrak {

/// Opens a public screen operation: the first one of the run takes the
/// display over, hides its cursor and does the scroll owed from the start.
void begin_screen_operation(Screen& screen);
/// Closes a public screen operation: the display's cursor is put where the
/// model has it when it is to be seen, and nothing stays collected.
void finish_screen_operation(Screen& screen);

/// The cell the display's cursor shows for the model's cursor: the pending
/// wrap column W+1 is shown on column W.
CellPosition shown_cursor_cell(const ScreenState& state);

}  // namespace wendrak
