#include "platform/signals/crash_signals.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "platform/signals/interrupted_call.h"
#include "platform/signals/signal_dispositions.h"
#include "platform/signals/signal_mask.h"

namespace wendrak {

namespace {

// What a crash puts back. The program's own flow writes it, the handles
// last, so that a crash in between finds either no handle or the whole record.
struct CrashRecord {
    std::atomic<int> modes_fd{-1};
    struct termios modes {};
    std::atomic<int> screen_fd{-1};
};
static_assert(std::atomic<int>::is_always_lock_free, "the crash handler reads the record without a lock");

CrashRecord g_record;

// Set while a block is being written out on the writer thread.
std::atomic<const std::atomic<bool>*> g_block_writing{nullptr};
static_assert(std::atomic<const std::atomic<bool>*>::is_always_lock_free, "the crash handler reads it without a lock");

// A crash gives the block being written this long to reach the file: a
// write that hangs (a network mount gone) must not keep the run alive.
constexpr int kBlockWriteWaitSteps = 3000;
constexpr long kBlockWriteWaitStepNs = 1000000;

// Lets the block being written out on the writer thread reach the file.
// The thread takes no signal, so it goes on writing while this waits.
void wait_for_block_write() {
    const std::atomic<bool>* const writing = g_block_writing.load();
    if (writing == nullptr) return;
    const timespec step{0, kBlockWriteWaitStepNs};
    for (int i = 0; i < kBlockWriteWaitSteps && writing->load(); ++i) ::nanosleep(&step, nullptr);
}

// What a SIGBUS from a read of a cut file's mapped window goes to first.
std::atomic<bool (*)(const void*)> g_window_patch{nullptr};
static_assert(std::atomic<bool (*)(const void*)>::is_always_lock_free, "the crash handler reads the patch without a lock");

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};

// A terminal that takes no output (held by XOFF) must not keep the crash
// from ending the run: what it does not take at once is dropped. The
// handle's flags are left alone (another program may share it), so each
// write waits for nothing: it comes only once the handle is ready, and is
// small enough for a ready terminal or pipe to take at once.
void write_without_waiting(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd entry{fd, POLLOUT, 0};
        if (retry_interrupted(OnInterrupt::finish_the_call, [&] { return ::poll(&entry, 1, 0); }) != 1 ||
            (entry.revents & POLLOUT) == 0) {
            break;
        }
        const std::size_t size = std::min(bytes.size(), kScreenBytesTakenAtOnce);
        const ssize_t written =
            retry_interrupted(OnInterrupt::finish_the_call, [&] { return ::write(fd, bytes.data(), size); });
        if (written <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

struct sigaction crash_action();

// Runs in the middle of whatever crashed: only async-signal-safe calls, no
// allocation, no lock, no stdio.
void on_crash(int number, siginfo_t* info, void* context) {
    // A read from a mapped window of a file that another program has cut
    // is no crash: the window is patched, the read goes on, and the one who
    // reads from the window learns of it. The handler, reset for this
    // signal, is set again. Only the kernel's own report of such a read
    // counts: a SIGBUS that another process sent, whatever address it
    // carries, ends the run as any other.
    bool (*const patch)(const void*) = g_window_patch.load();
    if (number == SIGBUS && info != nullptr && info->si_code == BUS_ADRERR && patch != nullptr && patch(info->si_addr)) {
        const struct sigaction again = crash_action();
        ::sigaction(SIGBUS, &again, nullptr);
        return;
    }
    const int modes_fd = g_record.modes_fd.load();
    if (modes_fd >= 0) ::tcsetattr(modes_fd, TCSANOW, &g_record.modes);
    const int screen_fd = g_record.screen_fd.load();
    if (screen_fd >= 0) write_without_waiting(screen_fd, kTerminalGiveBack);
    wait_for_block_write();

    // Whoever had the signal before gets it again and takes it from here: a
    // sanitizer's report, or the default action, which ends the run with the
    // signal as its status (and a core dump where they are kept).
    if (const struct sigaction* found = disposition_found(number)) {
        ::sigaction(number, found, nullptr);
        if (found->sa_handler != SIG_DFL) {
            if ((found->sa_flags & SA_SIGINFO) != 0) {
                found->sa_sigaction(number, info, context);
            } else {
                found->sa_handler(number);
            }
            return;
        }
    }
    // The signal is not held back in its own handler, so this ends the run here.
    ::raise(number);
}

struct sigaction crash_action() {
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    sigemptyset(&action.sa_mask);
    // A crash within the handler itself meets the default action.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;
    return action;
}

}  // namespace

void take_crash_signals() {
    for (const int number : kCrashSignals) {
        // A crash signal the run was started ignoring stays ignored.
        if (!ignored_before_the_run(number)) take_signal(number, crash_action());
    }
}

// A blocked SIGBUS cannot be caught: the kernel ends the run instead.
bool window_faults_caught() { return signal_taken(SIGBUS) && !signal_blocked(SIGBUS); }

void patch_window_faults_with(bool (*patch)(const void* address)) { g_window_patch.store(patch); }

void finish_block_write_at_crash(const std::atomic<bool>* writing) { g_block_writing.store(writing); }

void keep_modes_for_crash(int fd, const struct termios& modes) {
    g_record.modes_fd.store(-1);
    g_record.modes = modes;
    g_record.modes_fd.store(fd);
}

void forget_modes_for_crash() { g_record.modes_fd.store(-1); }

void keep_screen_for_crash(int fd) { g_record.screen_fd.store(fd); }

void forget_screen_for_crash() { g_record.screen_fd.store(-1); }

}  // namespace wendrak
