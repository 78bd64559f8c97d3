#include "platform/signals/crash_signals.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/signals/interrupted_call.h"
#include "platform/signals/signal_mask.h"
#include "platform/signals/terminal_give_back.h"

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

// What a SIGBUS from a read of a cut file's mapped window goes to first.
std::atomic<bool (*)(const void*)> g_window_patch{nullptr};
static_assert(std::atomic<bool (*)(const void*)>::is_always_lock_free, "the crash handler reads the patch without a lock");

struct SavedAction {
    int number;
    struct sigaction action;
    bool saved;
    bool was_blocked;
};

SavedAction g_saved[] = {
    {SIGSEGV, {}, false, false},
    {SIGBUS, {}, false, false},
    {SIGILL, {}, false, false},
    {SIGABRT, {}, false, false},
};

// A stack overflow leaves no stack to run the handler on.
alignas(16) char g_crash_stack[64 * 1024];
stack_t g_saved_stack{};
bool g_stack_set = false;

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

    // Whoever had the signal before gets it again and takes it from here: a
    // sanitizer's report, or the default action, which ends the run with the
    // signal as its status (and a core dump where they are kept).
    for (const SavedAction& slot : g_saved) {
        if (slot.number != number || !slot.saved) continue;
        ::sigaction(number, &slot.action, nullptr);
        if (slot.action.sa_handler == SIG_DFL) break;
        if ((slot.action.sa_flags & SA_SIGINFO) != 0) {
            slot.action.sa_sigaction(number, info, context);
        } else {
            slot.action.sa_handler(number);
        }
        return;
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

bool started_ignoring(int number) {
    struct sigaction found {};
    return ::sigaction(number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

}  // namespace

void install_crash_signals() {
    stack_t found{};
    if (::sigaltstack(nullptr, &found) == 0 && (found.ss_flags & SS_DISABLE) != 0) {
        stack_t own{};
        own.ss_sp = g_crash_stack;
        own.ss_size = sizeof g_crash_stack;
        if (::sigaltstack(&own, &g_saved_stack) == 0) g_stack_set = true;
    }
    for (SavedAction& slot : g_saved) {
        // A crash signal the run was started ignoring stays ignored.
        if (slot.saved || started_ignoring(slot.number)) continue;
        const struct sigaction action = crash_action();
        if (::sigaction(slot.number, &action, &slot.action) != 0) continue;
        slot.saved = true;
        slot.was_blocked = unblock_signal(slot.number);
    }
}

void restore_crash_signals() {
    for (SavedAction& slot : g_saved) {
        if (!slot.saved) continue;
        if (slot.was_blocked) block_signal_again(slot.number);
        ::sigaction(slot.number, &slot.action, nullptr);
        slot.saved = false;
    }
    if (g_stack_set) {
        ::sigaltstack(&g_saved_stack, nullptr);
        g_stack_set = false;
    }
}

bool window_faults_caught() {
    for (const SavedAction& slot : g_saved) {
        // A blocked SIGBUS cannot be caught: the kernel ends the run instead.
        if (slot.number == SIGBUS) return slot.saved && !signal_blocked(SIGBUS);
    }
    return false;
}

void patch_window_faults_with(bool (*patch)(const void* address)) { g_window_patch.store(patch); }

void keep_modes_for_crash(int fd, const struct termios& modes) {
    g_record.modes_fd.store(-1);
    g_record.modes = modes;
    g_record.modes_fd.store(fd);
}

void forget_modes_for_crash() { g_record.modes_fd.store(-1); }

void keep_screen_for_crash(int fd) { g_record.screen_fd.store(fd); }

void forget_screen_for_crash() { g_record.screen_fd.store(-1); }

}  // namespace wendrak
