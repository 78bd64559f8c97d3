#pragma once

#include <string>

#include "channels/channel_table.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "runtime/run_error.h"

namespace wendrak {

/// What the run-time frame owns: the error being reported.
struct RuntimeState {
    ErrorCode pending_error = 0;
};

/// Everything the run keeps, from start-up to the return to the host.
struct Run {
    Screen screen;
    Keyboard keyboard;
    ChannelTable channels;
    RuntimeState runtime;
    std::string command_line;  ///< the host's copy of the command tail, as typed
};

/// The conversion program's main routine, entered once by the frame.
void program_entry(Run& run);

/// Runs the program body inside the run-time frame: every stop of the run,
/// orderly or not, is caught here, reported, and ended through the one end
/// sequence. Returns the exit status.
int run_in_frame(Run& run, void (*body)(Run&));

/// The program's entry point: sets up the host, enters the conversion
/// program inside the frame, and returns the exit status.
int start_up(int argc, char** argv);

}  // namespace wendrak
