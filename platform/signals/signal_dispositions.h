#pragma once

#include <signal.h>

namespace wendrak {

/// Which of the run's signals a SignalDispositions takes: all of them for
/// the run, one kind for a test of that kind alone.
enum class SignalKinds : unsigned { stop = 1u, fault = 2u, crash = 4u, all = 7u };

/// Every signal disposition the run takes, and the one it found for each,
/// so that all of them go back together. Built at start it takes the stop
/// signals (stop_signal.h), the fault signal (fault_signals.h) and the crash
/// signals (crash_signals.h) with the stack their handler runs on; the
/// terminal signals (terminal_events.h) it takes while a terminal claim is
/// held. A signal the run catches that its caller left blocked is let in,
/// and blocked again just before its disposition goes back, so that one
/// arriving meanwhile waits as the caller asked. The host's signals are the
/// process's: one record holds them at a time.
class SignalDispositions {
public:
    explicit SignalDispositions(SignalKinds kinds = SignalKinds::all);
    /// Puts back whatever is still the run's.
    ~SignalDispositions();
    SignalDispositions(const SignalDispositions&) = delete;
    SignalDispositions& operator=(const SignalDispositions&) = delete;

    /// Puts back every disposition the run holds, the terminal signals' too,
    /// the crash signals' last: a crash until then still puts the terminal
    /// back. Safe to call twice (from the normal end and from a signal path).
    void restore() noexcept;
};

/// Every signal the run may take. A thread of the run's own starts with
/// them blocked, so that each reaches the program's thread, which acts on it.
sigset_t run_signals();

/// Sets the signal's disposition, keeping the one found before the run
/// first set it; a caught signal is let in. False when the host refuses.
bool take_signal(int number, const struct sigaction& disposition);

/// Puts back the disposition found for the signal, if the run holds it.
void give_back_signal(int number);

/// True while the run's own disposition is set for the signal.
bool signal_taken(int number);

/// True when the signal was ignored before the run took it (or is now,
/// when the run has not taken it): such a signal stays ignored, as whoever
/// started the run asked (nohup, a shell without job control).
bool ignored_before_the_run(int number);

/// The disposition found before the run took the signal, or nullptr while
/// the run does not hold it. Async-signal-safe.
const struct sigaction* disposition_found(int number);

}  // namespace wendrak
