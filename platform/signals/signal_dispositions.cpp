/*
 * Keeps one static table with a slot for each signal the run may take. The constructor calls the
 * take functions of the kinds asked for, and these come back through take_signal, which fills the
 * slots; restore walks the table and empties them. Since the table belongs to the process and not
 * to the object, the free functions work on the same slots, and the destructor gives back signals
 * that were taken later too.
 */
#include "platform/signals/signal_dispositions.h"

#include "platform/signals/crash_signals.h"
#include "platform/signals/fault_signals.h"
#include "platform/signals/signal_mask.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

// A signal the run may take, with what it found. Only the program's own
// flow writes a slot; the crash handler reads them, without a lock.
struct Slot {
    int number;
    struct sigaction found;
    bool taken;
    bool was_blocked;
};

// In the order they go back: the crash signals last.
Slot g_slots[] = {
    {SIGFPE, {}, false, false},  {SIGTERM, {}, false, false}, {SIGHUP, {}, false, false},
    {SIGINT, {}, false, false},  {SIGQUIT, {}, false, false}, {SIGPIPE, {}, false, false},
    {SIGXFSZ, {}, false, false}, {SIGTSTP, {}, false, false}, {SIGCONT, {}, false, false},
    {SIGWINCH, {}, false, false}, {SIGSEGV, {}, false, false}, {SIGBUS, {}, false, false},
    {SIGILL, {}, false, false},  {SIGABRT, {}, false, false},
};

Slot* slot_of(int number) {
    for (Slot& slot : g_slots) {
        if (slot.number == number) return &slot;
    }
    return nullptr;
}

void give_back(Slot& slot) {
    // An empty slot is skipped, so a second restore changes nothing. Clearing both flags below
    // lets a later take_signal record afresh what it finds.
    if (!slot.taken) return;
    if (slot.was_blocked) block_signal_again(slot.number);
    ::sigaction(slot.number, &slot.found, nullptr);
    slot.taken = false;
    slot.was_blocked = false;
}

// A stack overflow leaves no stack to run the crash handler on.
alignas(16) char g_crash_stack[64 * 1024];
stack_t g_stack_found{};
bool g_stack_set = false;

void take_crash_stack() {
    stack_t found{};
    // An alternate stack that the caller has already set stays in use; the run's own goes in only
    // where there is none (SS_DISABLE).
    if (g_stack_set || ::sigaltstack(nullptr, &found) != 0 || (found.ss_flags & SS_DISABLE) == 0) return;
    stack_t own{};
    own.ss_sp = g_crash_stack;
    own.ss_size = sizeof g_crash_stack;
    if (::sigaltstack(&own, &g_stack_found) == 0) g_stack_set = true;
}

void give_back_crash_stack() {
    if (!g_stack_set) return;
    ::sigaltstack(&g_stack_found, nullptr);
    g_stack_set = false;
}

bool includes(SignalKinds kinds, SignalKinds kind) {
    // With all (7) and crash (4), 7 & 4 is 4, so true; with stop (1) and crash, 1 & 4 is 0, so
    // false.
    return (static_cast<unsigned>(kinds) & static_cast<unsigned>(kind)) != 0;
}

}  // namespace

SignalDispositions::SignalDispositions(SignalKinds kinds) {
    if (includes(kinds, SignalKinds::stop)) take_stop_signals();
    if (includes(kinds, SignalKinds::fault)) take_fault_signal();
    if (includes(kinds, SignalKinds::crash)) {
        // The stack goes in before the handlers that run on it, and restore removes it after them.
        take_crash_stack();
        take_crash_signals();
    }
}

SignalDispositions::~SignalDispositions() { restore(); }

void SignalDispositions::restore() noexcept {
    for (Slot& slot : g_slots) give_back(slot);
    give_back_crash_stack();
}

sigset_t run_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const Slot& slot : g_slots) sigaddset(&set, slot.number);
    return set;
}

bool take_signal(int number, const struct sigaction& disposition) {
    Slot* slot = slot_of(number);
    struct sigaction found {};
    if (slot == nullptr || ::sigaction(number, &disposition, &found) != 0) return false;
    // Only the first take records what it found: a second would find the run's own disposition and
    // lose the caller's.
    if (!slot->taken) {
        slot->found = found;
        slot->taken = true;
    }
    // An ignored signal may stay blocked; a caught one must get in.
    const bool caught = (disposition.sa_flags & SA_SIGINFO) != 0 ||
                        (disposition.sa_handler != SIG_IGN && disposition.sa_handler != SIG_DFL);
    // Set but never cleared here: on a second take the signal is already let in, yet it must still
    // be blocked again at the end.
    if (caught && unblock_signal(number)) slot->was_blocked = true;
    return true;
}

void give_back_signal(int number) {
    if (Slot* slot = slot_of(number)) give_back(*slot);
}

bool signal_taken(int number) {
    const Slot* slot = slot_of(number);
    return slot != nullptr && slot->taken;
}

const struct sigaction* disposition_found(int number) {
    const Slot* slot = slot_of(number);
    return slot != nullptr && slot->taken ? &slot->found : nullptr;
}

bool ignored_before_the_run(int number) {
    if (const struct sigaction* found = disposition_found(number)) return found->sa_handler == SIG_IGN;
    struct sigaction now {};
    return ::sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace wendrak
