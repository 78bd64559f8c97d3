#include "platform/signals/fault_signals.h"

#include <signal.h>

#include "platform/signals/signal_dispositions.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

ErrorCode error_of_fault(int code) {
    switch (code) {
    case FPE_INTDIV:
    case FPE_FLTDIV:
        return err::division_by_zero;
    case FPE_INTOVF:
    case FPE_FLTOVF:
    case FPE_FLTUND:
    case FPE_FLTINV:
        return err::overflow;
    default:
        return err::illegal_function_call;
    }
}

// The fault happened at a trapping instruction of the program's own thread;
// with unwind tables at every such instruction the error unwinds from here
// like any other raised error. The handler stays installed for the next run
// of the frame, so the signal is unblocked before the throw.
void on_fault(int, siginfo_t* info, void*) {
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, SIGFPE);
    sigprocmask(SIG_UNBLOCK, &fault, nullptr);
    throw RunError{StopKind::run_time_error, error_of_fault(info->si_code), current_call_site()};
}

}  // namespace

void take_fault_signal() {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    take_signal(SIGFPE, action);
}

}  // namespace wendrak
