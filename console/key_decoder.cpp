#include "console/key_decoder.h"

#include <termkey.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_key_map.h"

namespace wendrak {

struct KeyDecoder::Library {
    TermKey* termkey = nullptr;
    ~Library() {
        if (termkey != nullptr) termkey_destroy(termkey);
    }
};

namespace {

// The wait for the rest of a key when no library could be started.
constexpr std::chrono::milliseconds kDefaultWait{50};

// With a terminfo entry the library would take the terminal's modified
// function keys (Shift-F1 as kf13 and so on) for F13 to F63; hidden, they
// reach its own decoding, which reports them as F1 to F12 with modifiers.
const char* take_key_sequence(const char* name, const char* value, void*) {
    constexpr std::string_view kFunctionKey = "key_f";
    const std::string_view capability = name;
    if (capability.starts_with(kFunctionKey) && std::atoi(name + kFunctionKey.size()) >= 13) return nullptr;
    return value;
}

TermKey* new_termkey(std::string_view term) {
    // The library only decodes: the terminal's modes are terminal_modes'
    // concern, and it reads nothing itself (bytes are pushed to it).
    constexpr int kFlags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOSTART;
    // An unset TERM would stop the library; an empty one selects its own
    // decoding of the common terminals' sequences, as does a TERM that the
    // terminal database does not know.
    TermKey* termkey = termkey_new_abstract(std::string(term).c_str(), kFlags);
    if (termkey == nullptr) termkey = termkey_new_abstract("", kFlags);
    if (termkey == nullptr) return nullptr;
    // The hook must be in place before the library reads the terminal's keys.
    termkey_hook_terminfo_getstr(termkey, take_key_sequence, nullptr);
    termkey_start(termkey);
    return termkey;
}

// Decodes one whole key that the filter passed on. The library takes it
// entire and leaves nothing behind; forced, it reads an Esc alone as the
// Esc key. Only a key it reports as such is a key: any other result gives nothing.
void decode_unit(TermKey* termkey, const std::string& unit, std::deque<KeyEntry>& keys) {
    const std::size_t taken = termkey_push_bytes(termkey, unit.data(), unit.size());
    if (taken != unit.size()) return;
    for (std::size_t round = 0; round < unit.size(); ++round) {
        TermKeyKey key{};
        if (termkey_getkey_force(termkey, &key) != TERMKEY_RES_KEY) return;
        if (const auto entry = key_entry_of(key)) keys.push_back(*entry);
    }
}

void decode_units(KeyDecoder& decoder, const std::vector<std::string>& units, std::deque<KeyEntry>& keys) {
    if (!decoder.library || decoder.library->termkey == nullptr) return;
    for (const std::string& unit : units) decode_unit(decoder.library->termkey, unit, keys);
}

}  // namespace

KeyDecoder::KeyDecoder() = default;
KeyDecoder::~KeyDecoder() = default;
KeyDecoder::KeyDecoder(KeyDecoder&&) noexcept = default;
KeyDecoder& KeyDecoder::operator=(KeyDecoder&&) noexcept = default;

bool open_key_decoder(KeyDecoder& decoder, std::string_view term) {
    decoder.library = std::make_unique<KeyDecoder::Library>();
    decoder.library->termkey = new_termkey(term);
    decoder.filter = KeyFilter{};
    return decoder.library->termkey != nullptr;
}

void decode_key_bytes(KeyDecoder& decoder, std::string_view bytes, std::deque<KeyEntry>& keys) {
    for (const char byte : bytes) decode_units(decoder, filter_key_byte(decoder.filter, byte), keys);
}

void release_held_keys(KeyDecoder& decoder, std::deque<KeyEntry>& keys) {
    decode_units(decoder, release_held(decoder.filter), keys);
}

bool decoder_holding(const KeyDecoder& decoder) { return filter_holding(decoder.filter); }

std::chrono::milliseconds decoder_wait(const KeyDecoder& decoder) {
    if (!decoder.library || decoder.library->termkey == nullptr) return kDefaultWait;
    return std::chrono::milliseconds(termkey_get_waittime(decoder.library->termkey));
}

}  // namespace wendrak
