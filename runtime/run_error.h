#pragma once

#include <cstdint>

#include "runtime/call_site.h"

namespace wendrak {

/// A run-time error code: 1 to 255 ordinary errors, 8000h and up message numbers, 0 none.
using ErrorCode = std::uint16_t;

/// Why the run is being unwound to the run-time frame.
enum class StopKind {
    orderly_end,     ///< end_program, or the end of redirected keyboard input
    run_time_error,  ///< raise_error: report, key prompt, end sequence
    startup_error,   ///< an error of class 9800h: report without location, no prompt
    fatal_failure,   ///< fatal_stop: "run-time error R60nn", exit status 255
    signal,          ///< a stop signal (SIGTERM, SIGHUP, ...): end sequence, exit status 128 + signal
};

/// The one exception of the run. Only the run-time frame catches it; every
/// operation below the conversion program fails by throwing it and nothing
/// else looks at it on the way up.
struct RunError {
    StopKind kind;
    ErrorCode code;  ///< error code, fatal failure number, or signal number
    CallSite site;   ///< where the program called the operation that failed
};

/// Fails the current operation with a run-time error. Never returns.
[[noreturn]] void raise_error(ErrorCode code);

/// Fails the current operation with a run-time error that belongs to an
/// earlier call of the program, reported at that call's site. Never returns.
[[noreturn]] void raise_error_at(ErrorCode code, CallSite site);

/// Ends the run in order: every channel closed, exit status 0. Never returns.
[[noreturn]] void end_program();

/// Ends the run with low-level fatal failure n (R60nn), exit status 255.
[[noreturn]] void fatal_stop(int n);

}  // namespace wendrak
