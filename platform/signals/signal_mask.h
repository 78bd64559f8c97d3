#pragma once

#include <signal.h>

namespace wendrak {

/// Lets a signal that the run catches in, on the program's thread. A caller
/// may have started the run with it blocked (a blocked mask outlives exec):
/// held back, a stop signal would never stop the run, and a fault the run
/// catches would kill it instead. True when it was blocked.
inline bool unblock_signal(int number) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigset_t before;
    return sigprocmask(SIG_UNBLOCK, &one, &before) == 0 && sigismember(&before, number) == 1;
}

/// Blocks the signal again, as the caller had it; before its handling is
/// put back, so that one arriving meanwhile waits as the caller asked.
inline void block_signal_again(int number) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigprocmask(SIG_BLOCK, &one, nullptr);
}

/// True while the signal is blocked on the program's thread.
inline bool signal_blocked(int number) {
    sigset_t blocked;
    return sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, number) == 1;
}

}  // namespace wendrak

namespace wendrak {

/// Blocks the signals on the calling thread while it lives, then puts the
/// thread's mask back. A thread started meanwhile inherits the mask and so
/// never takes those signals.
class SignalsBlocked {
public:
    explicit SignalsBlocked(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &before_); }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

}  // namespace wendrak
