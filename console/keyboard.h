#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "platform/key_source.h"
#include "platform/terminal_modes.h"

namespace wendrak {

/// Which pair of keyboard services the keyboard is read with. A terminal
/// has the enhanced keyboard's separate cursor keys, F11 and F12.
enum class KeyboardService { standard, enhanced };

/// The keyboard: where keys come from, fixed at start for the whole run.
struct Keyboard {
    int input = 0;                  ///< the handle keys are read from: standard input
    bool console = false;           ///< stdin_is_console: the handle is a terminal
    KeyboardService service = KeyboardService::enhanced;
    TerminalModes modes;            ///< the terminal's modes as found at start
    KeySource keys;                 ///< the terminal's keys, decoded
};

/// Decides whether standard input is the console and, if it is, switches
/// the terminal to single unechoed keys for the whole run.
void keyboard_start(Keyboard& keyboard);
/// As keyboard_start, with keys read from the given handle.
void keyboard_start(Keyboard& keyboard, int input);
/// Puts the terminal's modes back as they were found. Safe to call twice.
void keyboard_end(Keyboard& keyboard);

/// True for the scan codes of the extended keys that polling delivers.
bool in_extended_key_table(std::uint8_t scan);

/// True when keys come from the console (a terminal) rather than from a
/// file or pipe on standard input.
bool stdin_is_console(const Keyboard& keyboard);

/// The next key pressed: "" when none is waiting, one byte for a character
/// key, 00h and the scan code for an extended key. Never waits on the
/// console; from redirected input, reads one byte and ends the run in order
/// when the input has ended.
std::string poll_key(Keyboard& keyboard, std::source_location where = std::source_location::current());

/// Waits, without using the processor, until a key may be waiting: a key
/// is pressed, a lone Esc becomes due, or keys wait already. Returns at
/// once when keys come from redirected input. A limit, when given, bounds the wait.
void await_key(Keyboard& keyboard, std::optional<std::chrono::milliseconds> limit = std::nullopt);

/// Throws away every key waiting in the keyboard buffer.
void discard_waiting_keys(Keyboard& keyboard);

/// Waits for one key and throws it away, every byte of it, so that nothing
/// of it is left for the shell.
void wait_one_key(Keyboard& keyboard);

}  // namespace wendrak
