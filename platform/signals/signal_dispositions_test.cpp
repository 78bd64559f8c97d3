#include "platform/signals/signal_dispositions.h"

#include <signal.h>

#include <iterator>

#include <gtest/gtest.h>

#include "platform/signals/terminal_events.h"
#include "tests/support/child_process.h"

namespace wendrak {
namespace {

void callers_own_handler(int) {}

// A claim that does nothing with the terminal: it only holds the terminal signals.
struct IdleClaim final : TerminalClaim {
    void give_back() override {}
    void take_again() override {}
};

void (*handler_of(int number))(int) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

bool blocked(int number) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, number) == 1;
}

// The caller left some signals blocked and set a handler of its own; the
// run takes them all, with the terminal signals while a claim holds them,
// and puts back every one, twice over, as the normal end and a signal path do.
TEST(SignalDispositions, PutBackEveryDispositionAndMaskTheCallerLeft) {
    EXPECT_EQ(0, test_support::in_child([] {
        const int caught_blocked[] = {SIGTERM, SIGFPE, SIGSEGV};
        sigset_t callers_mask;
        sigemptyset(&callers_mask);
        for (const int number : caught_blocked) sigaddset(&callers_mask, number);
        sigprocmask(SIG_BLOCK, &callers_mask, nullptr);
        signal(SIGTERM, callers_own_handler);
        signal(SIGWINCH, callers_own_handler);
        const int every[] = {SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGFPE, SIGWINCH, SIGSEGV, SIGBUS, SIGILL, SIGABRT};
        void (*found[std::size(every)])(int) = {};
        for (std::size_t i = 0; i < std::size(every); ++i) found[i] = handler_of(every[i]);

        SignalDispositions signals;
        IdleClaim claim;
        add_terminal_claim(claim);
        for (const int number : every) {
            if (!signal_taken(number)) return 10 + number;
        }
        for (const int number : caught_blocked) {
            if (blocked(number)) return 40 + number;
        }
        if (handler_of(SIGTERM) == callers_own_handler) return 70;

        signals.restore();
        signals.restore();
        remove_terminal_claim(claim);
        for (std::size_t i = 0; i < std::size(every); ++i) {
            if (signal_taken(every[i]) || handler_of(every[i]) != found[i]) return 80 + every[i];
        }
        for (const int number : caught_blocked) {
            if (!blocked(number)) return 110 + number;
        }
        return 0;
    }));
}

// A signal the run was started ignoring stays ignored, and is not the run's.
TEST(SignalDispositions, LeaveASignalIgnoredAtStartIgnored) {
    EXPECT_EQ(0, test_support::in_child([] {
        signal(SIGHUP, SIG_IGN);
        signal(SIGSEGV, SIG_IGN);
        const SignalDispositions signals;
        return !signal_taken(SIGHUP) && !signal_taken(SIGSEGV) && handler_of(SIGHUP) == SIG_IGN &&
                       handler_of(SIGSEGV) == SIG_IGN
                   ? 0
                   : 1;
    }));
}

}  // namespace
}  // namespace wendrak
