#include "platform/key_source.h"

#include <poll.h>
#include <termkey.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/stop_signal.h"
#include "platform/terminal_key_map.h"

namespace wendrak {

struct KeySource::Decoder {
    TermKey* termkey = nullptr;
    ~Decoder() {
        if (termkey != nullptr) termkey_destroy(termkey);
    }
};

namespace {

// With a terminfo entry the decoder would take the terminal's modified
// function keys (Shift-F1 as kf13 and so on) for F13 to F63; hidden, they
// reach its own decoding, which reports them as F1 to F12 with modifiers.
const char* hide_high_function_keys(const char* name, const char* value, void*) {
    constexpr std::string_view kPrefix = "key_f";
    const std::string_view capability = name;
    if (capability.substr(0, kPrefix.size()) != kPrefix) return value;
    const int number = std::atoi(name + kPrefix.size());
    return number >= 13 ? nullptr : value;
}

TermKey* new_termkey() {
    // The decoder only decodes: the terminal's modes are terminal_modes'
    // concern, and it reads nothing itself (bytes are pushed to it).
    constexpr int kFlags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOSTART;
    // An unset TERM would stop the decoder; an empty one selects its own
    // decoding of the common terminals' sequences, as does a TERM that the
    // terminal database does not know.
    const char* term = std::getenv("TERM");
    TermKey* termkey = termkey_new_abstract(term != nullptr ? term : "", kFlags);
    if (termkey == nullptr) termkey = termkey_new_abstract("", kFlags);
    if (termkey == nullptr) return nullptr;
    // The hook must be in place before the decoder reads the terminal's keys.
    termkey_hook_terminfo_getstr(termkey, hide_high_function_keys, nullptr);
    termkey_start(termkey);
    return termkey;
}

void add_key(KeySource& keys, const TermKeyKey& key) {
    if (const auto entry = key_entry_of(key)) keys.buffer.push_back(*entry);
}

// Moves every whole key out of the decoder into the buffer.
void decode_waiting(KeySource& keys) {
    TermKey* termkey = keys.decoder->termkey;
    TermKeyKey key;
    for (;;) {
        const TermKeyResult result = termkey_getkey(termkey, &key);
        if (result == TERMKEY_RES_KEY) {
            add_key(keys, key);
            continue;
        }
        keys.holding = result == TERMKEY_RES_AGAIN;
        return;
    }
}

std::chrono::milliseconds hold_time(const KeySource& keys) {
    return std::chrono::milliseconds(termkey_get_waittime(keys.decoder->termkey));
}

void release_held(KeySource& keys) {
    TermKeyKey key;
    while (termkey_getkey_force(keys.decoder->termkey, &key) == TERMKEY_RES_KEY) add_key(keys, key);
    keys.holding = false;
}

// Hands bytes to the decoder, taking keys out whenever its buffer is full.
void feed(KeySource& keys, const char* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t taken = termkey_push_bytes(keys.decoder->termkey, bytes, count);
        bytes += taken;
        count -= taken;
        decode_waiting(keys);
        if (taken == 0 && count > 0) release_held(keys);
    }
    keys.held_since = std::chrono::steady_clock::now();
}

bool bytes_waiting(int fd) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, 0);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
        check_stop_signal();
    }
}

}  // namespace

KeySource::KeySource() = default;
KeySource::~KeySource() = default;
KeySource::KeySource(KeySource&&) noexcept = default;
KeySource& KeySource::operator=(KeySource&&) noexcept = default;

void open_key_source(KeySource& keys, int fd) {
    keys.fd = fd;
    keys.decoder = std::make_unique<KeySource::Decoder>();
    keys.decoder->termkey = new_termkey();
    if (keys.decoder->termkey == nullptr) keys.hung_up = true;
}

void collect_keys(KeySource& keys) {
    check_stop_signal();
    if (!keys.decoder || keys.hung_up) return;
    std::array<char, 256> bytes;
    while (bytes_waiting(keys.fd)) {
        const ssize_t count = read(keys.fd, bytes.data(), bytes.size());
        if (count > 0) {
            feed(keys, bytes.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            check_stop_signal();
            continue;
        }
        if (count < 0 && errno == EAGAIN) break;
        // End of input or EIO: the terminal has hung up.
        keys.hung_up = true;
        break;
    }
    if (keys.holding && (keys.hung_up || std::chrono::steady_clock::now() - keys.held_since >= hold_time(keys))) {
        release_held(keys);
    }
}

void await_keys(KeySource& keys, std::optional<std::chrono::milliseconds> limit) {
    check_stop_signal();
    if (!keys.decoder || keys.hung_up || !keys.buffer.empty()) return;
    if (keys.holding) {
        const auto due = keys.held_since + hold_time(keys);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        limit = std::min(limit.value_or(left), left);
    }
    const int timeout_ms = limit ? static_cast<int>(std::max<long>(limit->count(), 0)) : -1;
    wait_for_handle(keys.fd, POLLIN, timeout_ms);
}

void discard_keys(KeySource& keys) {
    collect_keys(keys);
    if (keys.holding) release_held(keys);
    keys.buffer.clear();
}

}  // namespace wendrak
