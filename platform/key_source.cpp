#include "platform/key_source.h"

#include <poll.h>
#include <termkey.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stop_signal.h"
#include "platform/terminal_key_map.h"

namespace wendrak {

struct KeySource::Decoder {
    TermKey* termkey = nullptr;
    std::vector<std::string> sequences;  ///< the terminal's key sequences that the decoder knows
    std::string held;                    ///< the bytes that the decoder holds: an unfinished key
    ~Decoder() {
        if (termkey != nullptr) termkey_destroy(termkey);
    }
};

namespace {

// Keeps the key sequences that the decoder reads from the terminal database.
// With a terminfo entry the decoder would take the terminal's modified
// function keys (Shift-F1 as kf13 and so on) for F13 to F63; hidden, they
// reach its own decoding, which reports them as F1 to F12 with modifiers.
const char* take_key_sequence(const char* name, const char* value, void* decoder) {
    constexpr std::string_view kKey = "key_";
    constexpr std::string_view kFunctionKey = "key_f";
    const std::string_view capability = name;
    if (capability.starts_with(kFunctionKey) && std::atoi(name + kFunctionKey.size()) >= 13) return nullptr;
    if (capability.starts_with(kKey) && value != nullptr && *value != '\0') {
        static_cast<KeySource::Decoder*>(decoder)->sequences.emplace_back(value);
    }
    return value;
}

TermKey* new_termkey(KeySource::Decoder& decoder) {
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
    termkey_hook_terminfo_getstr(termkey, take_key_sequence, &decoder);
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

// Keeps, of the bytes given to the decoder, those that it still holds.
void note_held(KeySource::Decoder& decoder) {
    const std::size_t holds = termkey_get_buffer_size(decoder.termkey) - termkey_get_buffer_remaining(decoder.termkey);
    decoder.held.erase(0, decoder.held.size() - std::min(holds, decoder.held.size()));
}

void release_held(KeySource& keys) {
    TermKeyKey key;
    while (termkey_getkey_force(keys.decoder->termkey, &key) == TERMKEY_RES_KEY) add_key(keys, key);
    keys.holding = false;
    note_held(*keys.decoder);
}

// Hands bytes to the decoder, taking keys out whenever its buffer is full.
void feed(KeySource& keys, std::string_view bytes) {
    keys.decoder->held += bytes;
    while (!bytes.empty()) {
        const std::size_t taken = termkey_push_bytes(keys.decoder->termkey, bytes.data(), bytes.size());
        bytes.remove_prefix(taken);
        decode_waiting(keys);
        if (taken == 0 && !bytes.empty()) release_held(keys);
    }
    note_held(*keys.decoder);
    keys.held_since = std::chrono::steady_clock::now();
}

// True when the bytes, after those that the decoder holds, begin one of the
// terminal's key sequences but do not finish it. Given to the decoder so
// far and no further, they might make another, shorter key (the Linux
// console's F1, Esc [ [ A, read up to Esc [ [, would be an unknown sequence
// and a lone A).
bool begins_longer_key(const KeySource::Decoder& decoder, std::string_view bytes) {
    const std::string start = decoder.held + std::string(bytes);
    return std::any_of(decoder.sequences.begin(), decoder.sequences.end(), [&](const std::string& sequence) {
        return sequence.size() > start.size() && sequence.starts_with(start);
    });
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

// How far collecting reads the terminal.
enum class ReadUntil { one_key, queue_empty };

// Reads the terminal one byte at a time, without waiting, and gives the
// bytes to the decoder once they can no longer be the start of a longer key
// of the terminal's. Read up to one key, it leaves the bytes after that key
// in the terminal's queue: later keys for later calls, the rest for the shell.
void read_waiting(KeySource& keys, ReadUntil until) {
    std::string unfed;
    while ((until == ReadUntil::queue_empty || keys.buffer.empty()) && bytes_waiting(keys.fd)) {
        char byte = 0;
        const ssize_t count = read(keys.fd, &byte, 1);
        if (count < 0 && errno == EINTR) {
            check_stop_signal();
            continue;
        }
        if (count < 0 && errno == EAGAIN) break;
        if (count != 1) {
            // End of input or EIO: the terminal has hung up.
            keys.hung_up = true;
            break;
        }
        unfed += byte;
        if (begins_longer_key(*keys.decoder, unfed)) continue;
        feed(keys, unfed);
        unfed.clear();
    }
    // The rest of a longer key has not come (yet): the decoder decides.
    if (!unfed.empty()) feed(keys, unfed);
}

void collect(KeySource& keys, ReadUntil until) {
    check_stop_signal();
    if (!keys.decoder || keys.hung_up) return;
    read_waiting(keys, until);
    if (keys.holding && (keys.hung_up || std::chrono::steady_clock::now() - keys.held_since >= hold_time(keys))) {
        release_held(keys);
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
    keys.decoder->termkey = new_termkey(*keys.decoder);
    if (keys.decoder->termkey == nullptr) keys.hung_up = true;
}

void collect_keys(KeySource& keys) { collect(keys, ReadUntil::one_key); }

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
    collect(keys, ReadUntil::queue_empty);
    if (keys.holding) release_held(keys);
    keys.buffer.clear();
}

}  // namespace wendrak
