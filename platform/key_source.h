#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "platform/key_entry.h"

namespace wendrak {

/// The keyboard handler of a terminal: it takes in what the terminal sends,
/// decodes it into keyboard-buffer entries and keeps them in the order in
/// which the keys were pressed.
struct KeySource {
    KeySource();
    ~KeySource();
    KeySource(KeySource&&) noexcept;
    KeySource& operator=(KeySource&&) noexcept;

    struct Decoder;                    ///< the key decoder and its unfinished bytes
    int fd = -1;                       ///< the terminal, read without waiting
    std::unique_ptr<Decoder> decoder;
    std::deque<KeyEntry> buffer;       ///< the keyboard buffer, oldest key first
    bool holding = false;              ///< the decoder holds the start of a longer key
    std::chrono::steady_clock::time_point held_since;  ///< when the held bytes arrived
    bool hung_up = false;              ///< the terminal is gone: no key will come
};

/// Starts decoding the keys of the terminal on the handle.
void open_key_source(KeySource& keys, int fd);

/// Takes in every byte that the terminal has sent, without waiting, and
/// adds the keys they make to the buffer. A lone Esc held back in case it
/// starts a longer key is added once the decoder's wait for it has passed.
void collect_keys(KeySource& keys);

/// Waits until the terminal sends something, the held Esc becomes due, or
/// the terminal hangs up; returns at once while keys wait in the buffer.
/// Uses no processor time while it waits. A limit, when given, bounds the wait.
void await_keys(KeySource& keys, std::optional<std::chrono::milliseconds> limit = std::nullopt);

/// Empties the buffer, held bytes included.
void discard_keys(KeySource& keys);

}  // namespace wendrak
