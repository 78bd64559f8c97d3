#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <source_location>
#include <string>

#include "console/key_source.h"
#include "platform/keys/key_input.h"

namespace wendrak {

/// The keyboard: where keys come from, fixed at start for the whole run.
/// The terminal is read as the enhanced keyboard, with its separate cursor
/// keys, F11 and F12.
struct Keyboard {
    KeyInput* input = nullptr;  ///< the key bytes of standard input; set at start-up
    KeySource keys;             ///< the console's keys, decoded from the input's bytes
};

/// Reads keys from the input for the run, decoding a console's bytes;
/// stdin_is_console when it is the console. A terminal's keys are decoded as
/// those of the terminal that `term` (the TERM setting) names.
void keyboard_start(Keyboard& keyboard, KeyInput& input, std::string_view term = "");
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
