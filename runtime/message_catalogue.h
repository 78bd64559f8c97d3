#pragma once

#include <cstdint>
#include <string_view>

namespace wendrak {

/// The key of a catalogue text; its high byte is the class (10h errors,
/// 80h report fragments, 90h fatal conditions, 98h start-up, 9Ah fatal stops).
using MessageNumber = std::uint16_t;

/// The catalogue block as stored: the tag "<<FMSG>>", then per text a 16-bit
/// little-endian number, the text and a NUL, ended by the record FFFFh.
std::string_view message_block();

/// The text of a message number; a number below 100h is taken as an error
/// code. A number without a text gives "Unprintable error".
std::string_view message_text(MessageNumber number);

}  // namespace wendrak
