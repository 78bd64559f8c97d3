#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

struct termios;

namespace wendrak {

/// What a terminal or a pipe that a wait found ready for writing takes
/// without making the write wait: a pipe has a page free, a terminal this
/// much room at least.
inline constexpr std::size_t kScreenBytesTakenAtOnce = 256;

/// What gives a taken-over terminal back to the shell: the whole screen
/// scrolling (the cursor kept where it is, since setting the region homes it
/// on some terminals), autowrap on, the normal rendition, the cursor shown.
inline constexpr std::string_view kTerminalGiveBack = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m" "\x1b[?25h";

/// Catches the signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGABRT), which
/// cannot unwind through the frame: the handler puts back the terminal modes
/// and the screen modes that the run changed, then lets the signal end the
/// run with its default action (exit status and core dump as usual). Taken
/// by SignalDispositions, which puts them back and gives the handler a stack
/// of its own (a stack overflow leaves none).
void take_crash_signals();

/// True while a read from a cut file's window can be caught (the crash
/// signals are installed); no window is mapped otherwise.
bool window_faults_caught();

/// A SIGBUS that the kernel reports for a read from a mapped window of a
/// file that another program has cut goes to this patch first; when it
/// returns true the read goes on. The mapped windows set it before the
/// first one is mapped. The patch must be async-signal-safe.
void patch_window_faults_with(bool (*patch)(const void* address));

/// From now on a crash first lets a block being written out on a thread of
/// its own reach the file, while `writing` is set (for a few seconds at
/// most): a crash then loses what it would without the thread, no more.
/// nullptr: the thread is gone.
void finish_block_write_at_crash(const std::atomic<bool>* writing);

/// From now on a crash puts these modes back on the terminal.
void keep_modes_for_crash(int fd, const struct termios& modes);
/// The modes are back; a crash leaves the terminal alone.
void forget_modes_for_crash();
/// From now on a crash gives the screen on this terminal back to the shell.
void keep_screen_for_crash(int fd);
/// The screen is given back; a crash writes nothing.
void forget_screen_for_crash();

}  // namespace wendrak
