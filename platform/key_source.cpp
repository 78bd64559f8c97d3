#include "platform/key_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/interrupted_call.h"

namespace wendrak {

namespace {

bool bytes_waiting(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return retry_interrupted(OnInterrupt::stop_now, [&] { return poll(&entry, 1, 0); }) > 0;
}

// How far collecting reads the terminal.
enum class ReadUntil { one_key, queue_empty };

// Reads the terminal one byte at a time, without waiting, and decodes each
// byte as it comes. Read up to one key, it leaves the bytes after that key
// in the terminal's queue: later keys for later calls, the rest for the shell.
void read_waiting(KeySource& keys, ReadUntil until) {
    while ((until == ReadUntil::queue_empty || keys.buffer.empty()) && bytes_waiting(keys.fd)) {
        char byte = 0;
        const ssize_t count = retry_interrupted(OnInterrupt::stop_now, [&] { return read(keys.fd, &byte, 1); });
        if (count < 0 && errno == EAGAIN) break;
        if (count != 1) {
            // End of input or EIO: the terminal has hung up.
            keys.hung_up = true;
            break;
        }
        decode_key_bytes(keys.decoder, std::string_view(&byte, 1), keys.buffer);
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

void open_key_source(KeySource& keys, int fd, std::string_view term) {
    keys.fd = fd;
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
    const int timeout_ms = limit ? static_cast<int>(std::max<long>(limit->count(), 0)) : -1;
    wait_for_handle(keys.fd, POLLIN, timeout_ms);
}

void discard_keys(KeySource& keys) {
    collect(keys, ReadUntil::queue_empty);
    if (decoder_holding(keys.decoder)) release_held_keys(keys.decoder, keys.buffer);
    keys.buffer.clear();
}

}  // namespace wendrak
