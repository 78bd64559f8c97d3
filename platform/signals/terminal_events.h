#pragma once

#include <signal.h>

namespace wendrak {

/// The signals by which the terminal's user stops the run (SIGTSTP), lets
/// it go on (SIGCONT) and resizes the terminal (SIGWINCH).
inline constexpr int kTerminalSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

/// Something the run has set on its terminal: the key modes, the screen.
class TerminalClaim {
public:
    virtual ~TerminalClaim() = default;
    /// Puts back what the run set, for the shell, before the run stops.
    virtual void give_back() = 0;
    /// Sets it again once the run goes on; a screen draws itself anew.
    virtual void take_again() = 0;
    /// The terminal has a new size.
    virtual void resized() {}
};

/// Registers a claim. While any claim is held the terminal signals are
/// caught; their handlers only take note, and the program's own flow acts
/// on them (handle_terminal_events). Their dispositions are kept with the
/// run's others (signal_dispositions.h), which put them back at the end too.
void add_terminal_claim(TerminalClaim& claim);
/// Drops a claim; with the last one the terminal signals get back the
/// settings found before the first.
void remove_terminal_claim(TerminalClaim& claim);

/// True when a terminal signal has come in and may be acted on now: a
/// claim is held and no screen update is half-written.
bool terminal_events_due();

/// Acts on the terminal signals that have come in, when they are due: for
/// a stop, every claim gives the terminal back, the run stops, and once it
/// goes on every claim takes it again; for a continue that the run did not
/// ask for, every claim takes it again; for a resize, every claim learns of it.
void handle_terminal_events();

/// Held while a screen update is being written out: the terminal signals
/// wait until the terminal has the whole of it.
class TerminalEventsHeld {
public:
    TerminalEventsHeld();
    ~TerminalEventsHeld();
    TerminalEventsHeld(const TerminalEventsHeld&) = delete;
    TerminalEventsHeld& operator=(const TerminalEventsHeld&) = delete;
};

}  // namespace wendrak
