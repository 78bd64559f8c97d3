/*
 * Turns each way of stopping the run into a thrown RunError. The current call site is read while
 * the exception is being built, before unwinding destroys the ProgramCall objects.
 */
#include "runtime/run_error.h"

namespace wendrak {

[[noreturn]] void raise_error(ErrorCode code) {
    throw RunError{StopKind::run_time_error, code, current_call_site()};
}

[[noreturn]] void raise_error_at(ErrorCode code, CallSite site) {
    throw RunError{StopKind::run_time_error, code, site};
}

[[noreturn]] void end_program() {
    throw RunError{StopKind::orderly_end, 0, current_call_site()};
}

[[noreturn]] void fatal_stop(int n) {
    throw RunError{StopKind::fatal_failure, static_cast<ErrorCode>(n), current_call_site()};
}

}  // namespace wendrak
