// The key decoder against whatever a terminal might send: the fuzzer's
// bytes are decoded under TERM=xterm and with TERM unset, whole and in
// chunks, and every key that comes out must be one that the keyboard's
// rules allow. A control string that the bytes leave open takes any text
// that follows, however long and however slowly it comes; a cursor position
// report and long clipboard replies after the bytes give no key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/key_decoder.h"

namespace {

using namespace wendrak;

// How the bytes reach the decoder.
enum class Delivery {
    whole,                 // all at once, then the wait passes
    chunked,               // in pieces, then the wait passes: the same keys as whole
    released_per_chunk,    // the wait passes after every piece, as with a slow terminal
};

// The TERM that the decoder starts under: a terminal database entry, or none.
enum class TermSetting { xterm, unset };

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "keys_fuzz: %s\n", what);
    std::abort();
}

// A piece's length comes from its own first byte, so the input decides the cuts.
std::size_t chunk_length(std::string_view rest) {
    return std::min<std::size_t>(rest.size(), 1 + static_cast<unsigned char>(rest[0]) % 7);
}

// One decoder for each TERM, started once: starting reads the terminal
// database, which costs far more than decoding.
KeyDecoder& decoder_for(TermSetting term) {
    static KeyDecoder decoders[2];
    static bool opened[2] = {false, false};
    const auto index = static_cast<std::size_t>(term);
    if (!opened[index]) {
        if (!open_key_decoder(decoders[index], term == TermSetting::xterm ? "xterm" : "")) {
            fail("the decoder did not start");
        }
        opened[index] = true;
    }
    return decoders[index];
}

// Decodes the bytes in pieces, as the delivery says; whole bytes come in one piece.
std::deque<KeyEntry> decode_pieces(KeyDecoder& decoder, std::string_view bytes, Delivery delivery) {
    std::deque<KeyEntry> keys;
    while (!bytes.empty()) {
        const std::size_t length = delivery == Delivery::whole ? bytes.size() : chunk_length(bytes);
        decode_key_bytes(decoder, bytes.substr(0, length), keys);
        bytes.remove_prefix(length);
        if (delivery == Delivery::released_per_chunk) release_held_keys(decoder, keys);
    }
    return keys;
}

// What a terminal may send between keys of its own: a cursor position
// report (its row beyond 1, so it is no F3) and a clipboard reply in the
// 7-bit and the 8-bit form, each longer than any limit on a string. The
// row and column come from the fuzzer's bytes.
std::string terminal_answers(std::string_view bytes) {
    const std::size_t row = 2 + bytes.size() % 999;
    const std::size_t column = 1 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]));
    const std::string clipboard = "52;c;" + std::string(1400, 'y');
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R" + "\x1b]" + clipboard + "\x07" + "\x9d" +
           clipboard + "\x9c";
}

std::deque<KeyEntry> decode(KeyDecoder& decoder, std::string_view bytes, Delivery delivery) {
    std::deque<KeyEntry> keys = decode_pieces(decoder, bytes, delivery);
    release_held_keys(decoder, keys);
    if (decoder_holding(decoder)) fail("the decoder still holds bytes after its wait");
    // A string left open ends only at its terminator: text and waits do not end it.
    if (decoder.filter.stage == FilterStage::string &&
        !decode_pieces(decoder, std::string(3000, 'y') + "\xc3\x9c" + std::string(100, 'n'), Delivery::released_per_chunk)
             .empty()) {
        fail("a control string's text gave keys");
    }
    // The Esc that opens the first answer ends such a string; the answers
    // give nothing, and nothing of the bytes stays behind: the key after
    // them is read afresh.
    std::deque<KeyEntry> next;
    decode_key_bytes(decoder, terminal_answers(bytes) + "z", next);
    if (next != std::deque<KeyEntry>{KeyEntry{'z', 0}}) fail("the key after the bytes was not read afresh");
    return keys;
}

// A key as the terminal key table makes it: a character code alone, or an
// extended key's scan code (one that the table holds, or the one that
// polling drops).
void check_keys(const std::deque<KeyEntry>& keys, std::size_t size) {
    if (keys.size() > size) fail("more keys than bytes");
    for (const KeyEntry& key : keys) {
        if (key.character != 0 && key.scan != 0) fail("a character key with a scan code");
        if (key.character == 0 && key.scan != kUnlistedScan && !in_extended_key_table(key.scan)) {
            fail("an extended key that the table does not hold");
        }
    }
}

void run(TermSetting term, std::string_view bytes) {
    KeyDecoder& decoder = decoder_for(term);
    const std::deque<KeyEntry> whole = decode(decoder, bytes, Delivery::whole);
    check_keys(whole, bytes.size());
    if (decode(decoder, bytes, Delivery::chunked) != whole) fail("chunked bytes gave other keys than whole");
    check_keys(decode(decoder, bytes, Delivery::released_per_chunk), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    run(TermSetting::xterm, bytes);
    run(TermSetting::unset, bytes);
    return 0;
}
