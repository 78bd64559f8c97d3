#pragma once

#include <string>

#include "runtime/run_error.h"

namespace wendrak {

struct Screen;
struct Keyboard;

/// Writes the report of the pending error to standard output: a line end,
/// the report line, a line end; the screen's cursor follows each line end.
void write_error_report(Screen& screen, ErrorCode code, CallSite site);

/// Writes the report of fatal failure n to standard output.
void write_fatal_report(Screen& screen, int n);

/// "Hit any key to return to system" and the wait for one key, when both
/// standard input and standard output are the console; otherwise nothing.
void wait_return_key(Screen& screen, Keyboard& keyboard);

}  // namespace wendrak
