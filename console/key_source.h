#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "console/key_decoder.h"
#include "console/key_entry.h"
#include "platform/keys/key_input.h"

namespace wendrak {

/// The keyboard handler of a terminal: it decodes what the terminal sends
/// into keyboard-buffer entries. The terminal's own input queue keeps the
/// keys typed ahead, in the order in which they were pressed; only the bytes
/// of the keys taken are read from it, so that the rest is left there.
struct KeySource {
    KeyInput* input = nullptr;         ///< the terminal's bytes, taken without waiting
    KeyDecoder decoder;
    std::deque<KeyEntry> buffer;       ///< keys read and decoded, not yet taken; oldest first
    std::chrono::steady_clock::time_point held_since;  ///< when the last held byte arrived
    bool hung_up = false;              ///< the terminal is gone, or no key can be decoded: no key will come
};

/// Starts decoding the keys of the terminal whose bytes the input gives, as
/// the TERM setting names it.
void open_key_source(KeySource& keys, KeyInput& input, std::string_view term);

/// Reads, without waiting, the bytes the terminal has sent until the buffer
/// holds a key, and no further: the bytes after that key stay in the
/// terminal's queue. A lone Esc held back in case it starts a longer key is
/// added once the decoder's wait for it has passed.
void collect_keys(KeySource& keys);

/// Waits until the terminal sends something, the held Esc becomes due, or
/// the terminal hangs up; returns at once while keys wait in the buffer.
/// Uses no processor time while it waits. A limit, when given, bounds the wait.
void await_keys(KeySource& keys, std::optional<std::chrono::milliseconds> limit = std::nullopt);

/// Throws away every key typed ahead: the buffer, the held bytes and all
/// that waits in the terminal's queue.
void discard_keys(KeySource& keys);

}  // namespace wendrak
