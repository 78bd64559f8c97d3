#include "console/key_source.h"

#include <algorithm>
#include <string_view>

#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

// How far collecting reads the terminal.
enum class ReadUntil { one_key, queue_empty };

// Takes the terminal's bytes one at a time, without waiting, and decodes
// each byte as it comes. Read up to one key, it leaves the bytes after that
// key in the terminal's queue: later keys for later calls, the rest for the shell.
void read_waiting(KeySource& keys, ReadUntil until) {
    while (until == ReadUntil::queue_empty || keys.buffer.empty()) {
        const std::optional<std::uint8_t> byte = keys.input->take_byte();
        if (!byte) {
            // The terminal has hung up when it gives nothing any more.
            if (keys.input->ended()) keys.hung_up = true;
            break;
        }
        const char character = static_cast<char>(*byte);
        decode_key_bytes(keys.decoder, std::string_view(&character, 1), keys.buffer);
        keys.held_since = std::chrono::steady_clock::now();
    }
}

void collect(KeySource& keys, ReadUntil until) {
    check_stop_signal();
    if (keys.hung_up) return;
    read_waiting(keys, until);
    const bool due = std::chrono::steady_clock::now() - keys.held_since >= decoder_wait(keys.decoder);
    if (decoder_holding(keys.decoder) && (keys.hung_up || due)) release_held_keys(keys.decoder, keys.buffer);
}

}  // namespace

void open_key_source(KeySource& keys, KeyInput& input, std::string_view term) {
    keys.input = &input;
    if (!open_key_decoder(keys.decoder, term)) keys.hung_up = true;
}

void collect_keys(KeySource& keys) { collect(keys, ReadUntil::one_key); }

void await_keys(KeySource& keys, std::optional<std::chrono::milliseconds> limit) {
    check_stop_signal();
    if (keys.hung_up || !keys.buffer.empty()) return;
    if (decoder_holding(keys.decoder)) {
        const auto due = keys.held_since + decoder_wait(keys.decoder);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        limit = std::min(limit.value_or(left), left);
    }
    keys.input->await_bytes(limit);
}

void discard_keys(KeySource& keys) {
    collect(keys, ReadUntil::queue_empty);
    if (decoder_holding(keys.decoder)) release_held_keys(keys.decoder, keys.buffer);
    keys.buffer.clear();
}

}  // namespace wendrak
