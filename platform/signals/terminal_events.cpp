#include "platform/signals/terminal_events.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/signals/signal_dispositions.h"

namespace wendrak {

namespace {

volatile std::sig_atomic_t g_stop_asked = 0;
volatile std::sig_atomic_t g_continued = 0;
volatile std::sig_atomic_t g_resized = 0;

int g_updates_under_way = 0;
bool g_handling = false;

std::vector<TerminalClaim*>& claims() {
    static std::vector<TerminalClaim*> held;
    return held;
}

void on_terminal_signal(int number) {
    if (number == SIGTSTP) g_stop_asked = 1;
    if (number == SIGCONT) g_continued = 1;
    if (number == SIGWINCH) g_resized = 1;
}

void catch_terminal_signals() {
    for (const int number : kTerminalSignals) {
        // A run started with stops ignored (by a shell without job control)
        // keeps ignoring them.
        if (number == SIGTSTP && ignored_before_the_run(number)) continue;
        struct sigaction action {};
        action.sa_handler = on_terminal_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocked read comes back with EINTR and its wait
        // acts on the signal, as for the stop signals.
        action.sa_flags = 0;
        take_signal(number, action);
    }
}

void restore_terminal_signals() {
    for (const int number : kTerminalSignals) give_back_signal(number);
}

// Marks the handling under way, also when a claim raises the signal stop.
class Handling {
public:
    Handling() { g_handling = true; }
    ~Handling() { g_handling = false; }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
};

void stop_run() {
    const std::vector<TerminalClaim*> held = claims();
    for (auto claim = held.rbegin(); claim != held.rend(); ++claim) (*claim)->give_back();
    // SIGSTOP, not SIGTSTP again: the kernel drops a stop of SIGTSTP's own
    // kind in a process group that no shell watches, and the terminal has
    // been given back for a stop.
    raise(SIGSTOP);
    // Taking the terminal again reads its size and draws everything anew.
    g_continued = 0;
    g_resized = 0;
    for (TerminalClaim* claim : held) claim->take_again();
}

}  // namespace

void add_terminal_claim(TerminalClaim& claim) {
    if (claims().empty()) {
        g_stop_asked = 0;
        g_continued = 0;
        g_resized = 0;
        catch_terminal_signals();
    }
    claims().push_back(&claim);
}

void remove_terminal_claim(TerminalClaim& claim) {
    std::vector<TerminalClaim*>& held = claims();
    const auto found = std::find(held.begin(), held.end(), &claim);
    if (found == held.end()) return;
    held.erase(found);
    if (held.empty()) restore_terminal_signals();
}

bool terminal_events_due() {
    const bool noted = g_stop_asked != 0 || g_continued != 0 || g_resized != 0;
    return noted && !claims().empty() && g_updates_under_way == 0 && !g_handling;
}

void handle_terminal_events() {
    if (!terminal_events_due()) return;
    Handling handling;
    if (g_stop_asked != 0) {
        g_stop_asked = 0;
        stop_run();
    }
    if (g_continued != 0) {
        g_continued = 0;
        g_resized = 0;
        const std::vector<TerminalClaim*> held = claims();
        for (TerminalClaim* claim : held) claim->take_again();
    }
    if (g_resized != 0) {
        g_resized = 0;
        const std::vector<TerminalClaim*> held = claims();
        for (TerminalClaim* claim : held) claim->resized();
    }
}

TerminalEventsHeld::TerminalEventsHeld() { ++g_updates_under_way; }
TerminalEventsHeld::~TerminalEventsHeld() { --g_updates_under_way; }

}  // namespace wendrak
