#include "platform/signals/stop_signal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "platform/signals/signal_dispositions.h"
#include "platform/signals/terminal_events.h"
#include "runtime/run_error.h"

namespace wendrak {

namespace {

// Lock-free atomics: set by the handler, and read by a thread of the
// program's (a watchdog) as well as by its own flow.
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_acknowledged{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int number) {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, number);
}

void set_action(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or poll must come back with EINTR so that
    // the stop is seen at once.
    action.sa_flags = 0;
    take_signal(number, action);
}

}  // namespace

void take_stop_signals() {
    const bool stdin_is_terminal = isatty(STDIN_FILENO) == 1;
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
        switch (number) {
        case SIGTERM:
            set_action(number, on_stop_signal);
            break;
        case SIGHUP:
            // A hang-up or break signal that the run was started ignoring
            // (nohup, a background job of a script) stays ignored.
            if (!ignored_before_the_run(number)) set_action(number, on_stop_signal);
            break;
        case SIGINT:
        case SIGQUIT:
            if (ignored_before_the_run(number)) break;
            // On the terminal the break keys arrive as bytes (signals are
            // off in its modes), so a break signal comes from another process
            // and stops the run in order, the terminal put back. With keys
            // from a file or pipe a break signal is ignored.
            set_action(number, stdin_is_terminal ? on_stop_signal : SIG_IGN);
            break;
        default:
            set_action(number, SIG_IGN);
            break;
        }
    }
}

bool stop_signal_due() { return g_stop_signal != 0 && !g_acknowledged; }

sigset_t flow_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&signals, number);
    for (const int number : kTerminalSignals) sigaddset(&signals, number);
    return signals;
}

void check_stop_signal() {
    if (stop_signal_due()) {
        throw RunError{StopKind::signal, static_cast<ErrorCode>(g_stop_signal.load()), current_call_site()};
    }
}

namespace {

// What a wait does with a stop signal that has come.
enum class OnStop { raise, return_now };

short wait_until(int fd, short events, int timeout_ms, OnStop on_stop) {
    const sigset_t stop_signals = flow_signals();
    sigset_t original;
    sigprocmask(SIG_BLOCK, &stop_signals, &original);
    // From here a stop signal stays pending until ppoll lets it in, so a
    // signal between this check and the wait still ends the wait at once.
    if (g_stop_signal != 0 && !g_acknowledged) {
        sigprocmask(SIG_SETMASK, &original, nullptr);
        if (on_stop == OnStop::return_now) return 0;
        check_stop_signal();
    }
    // A stop or resize of the terminal is acted on here, in the program's
    // own flow; the caller then waits again.
    if (terminal_events_due()) {
        sigprocmask(SIG_SETMASK, &original, nullptr);
        handle_terminal_events();
        return 0;
    }
    sigset_t during_wait = original;
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&stop_signals, number) == 1) sigdelset(&during_wait, number);
    }
    pollfd entry{fd, events, 0};
    const timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&entry, fd < 0 ? 0 : 1, timeout_ms < 0 ? nullptr : &timeout, &during_wait);
    sigprocmask(SIG_SETMASK, &original, nullptr);
    if (ready < 0) {
        if (on_stop == OnStop::raise) check_stop_signal();
        return 0;
    }
    return ready > 0 ? entry.revents : 0;
}

}  // namespace

short wait_for_handle(int fd, short events, int timeout_ms) { return wait_until(fd, events, timeout_ms, OnStop::raise); }

short wait_for_handle_or_stop(int fd, short events, int timeout_ms) {
    return wait_until(fd, events, timeout_ms, OnStop::return_now);
}

int pending_stop_signal() { return g_stop_signal; }

void acknowledge_stop_signal() { g_acknowledged = true; }

}  // namespace wendrak
