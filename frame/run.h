#pragma once

#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "runtime/run_error.h"

namespace wendrak {

class SignalDispositions;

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
    std::vector<std::string> arguments;  ///< the host's arguments after the program's name, as typed
    SignalDispositions* signals = nullptr;  ///< what start-up set for the host's signals; the end puts it back
};

/// The program's main routine, which the frame enters once. Handed to the
/// frame by main, so that the frame does not name the program above it.
using ProgramEntry = void (*)(Run&);

/// Runs the program body inside the run-time frame: every stop of the run,
/// orderly or not, is caught here, reported, and ended through the one end
/// sequence. Returns the exit status.
int run_in_frame(Run& run, ProgramEntry body);

/// The program's entry point: sets up the host, enters the program's main
/// routine inside the frame, and returns the exit status.
int start_up(int argc, char** argv, ProgramEntry entry);

}  // namespace wendrak
