#include "platform/signals/stop_signal.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/descriptor.h"
#include "platform/signals/signal_dispositions.h"
#include "runtime/run_error.h"
#include "tests/support/child_process.h"

namespace wendrak {
namespace {

// Runs the body in a child, which installs the run's signal settings; the
// child's exit status tells what the body saw. A wait that never ends is
// cut short by an alarm and counts as a failure.
int in_child(void (*body)(int never_ready)) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const Descriptor read_end{fds[0]};
    const Descriptor write_end{fds[1]};
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        const SignalDispositions signals{SignalKinds::stop};
        try {
            body(read_end.get());
        } catch (const RunError& stop) {
            _exit(stop.kind == StopKind::signal && stop.code == SIGTERM ? 0 : 2);
        }
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stop signal that another process sends a while after the wait began.
void stop_signal_soon() {
    const pid_t self = getpid();
    if (fork() == 0) {
        usleep(100000);
        kill(self, SIGTERM);
        _exit(0);
    }
}

TEST(StopSignal, ASignalJustBeforeAWaitEndsIt) {
    EXPECT_EQ(0, in_child([](int never_ready) {
        raise(SIGTERM);
        wait_for_handle(never_ready, POLLIN, -1);
    }));
}

TEST(StopSignal, ASignalDuringAWaitEndsIt) {
    EXPECT_EQ(0, in_child([](int never_ready) {
        stop_signal_soon();
        wait_for_handle(never_ready, POLLIN, -1);
    }));
}

// For a caller that finishes what it holds before it stops: the wait ends,
// and the stop is left to raise later.
TEST(StopSignal, AWaitThatLeavesTheStopToItsCallerEndsWithoutRaisingIt) {
    EXPECT_EQ(0, in_child([](int never_ready) {
        stop_signal_soon();
        if (wait_for_handle_or_stop(never_ready, POLLIN, -1) != 0 || !stop_signal_due()) _exit(4);
        if (wait_for_handle_or_stop(never_ready, POLLIN, -1) != 0) _exit(5);
        check_stop_signal();
    }));
}

TEST(StopSignal, AWaitWithoutSignalEndsOnTime) {
    EXPECT_EQ(3, in_child([](int never_ready) { EXPECT_EQ(0, wait_for_handle(never_ready, POLLIN, 10)); }));
}

TEST(StopSignal, ASignalTheCallerBlockedGetsInUntilTheSettingsArePutBack) {
    EXPECT_EQ(0, test_support::in_child([] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        SignalDispositions signals{SignalKinds::stop};
        raise(SIGTERM);
        const bool got_in = stop_signal_due();
        signals.restore();
        sigset_t after;
        sigprocmask(SIG_BLOCK, nullptr, &after);
        return got_in && sigismember(&after, SIGTERM) == 1 ? 0 : 1;
    }));
}

}  // namespace
}  // namespace wendrak
