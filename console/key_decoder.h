#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string_view>

#include "console/key_entry.h"
#include "console/key_filter.h"

namespace wendrak {

/// The keyboard handler's decoding: the bytes that a terminal sends in,
/// keyboard-buffer entries out. It reads no terminal itself.
struct KeyDecoder {
    KeyDecoder();
    ~KeyDecoder();
    KeyDecoder(KeyDecoder&&) noexcept;
    KeyDecoder& operator=(KeyDecoder&&) noexcept;

    struct Library;                  ///< the terminal key library that reads each whole key
    std::unique_ptr<Library> library;
    KeyFilter filter;                ///< what reaches the library: whole keys only
};

/// Starts decoding the keys of the terminal that the TERM setting names
/// (empty, as unset: the common terminals' sequences). False when the key
/// library cannot be started: no key can be decoded.
bool open_key_decoder(KeyDecoder& decoder, std::string_view term);

/// Decodes the next bytes the terminal sent; adds the keys they complete.
void decode_key_bytes(KeyDecoder& decoder, std::string_view bytes, std::deque<KeyEntry>& keys);

/// The terminal sent nothing more for the decoder's wait, or hung up: adds
/// the Esc or Alt key held back, if that is what was held; an unfinished
/// sequence gives nothing.
void release_held_keys(KeyDecoder& decoder, std::deque<KeyEntry>& keys);

/// True while the decoder holds the start of a longer key.
bool decoder_holding(const KeyDecoder& decoder);

/// How long the decoder waits for the rest of a key it holds.
std::chrono::milliseconds decoder_wait(const KeyDecoder& decoder);

}  // namespace wendrak
