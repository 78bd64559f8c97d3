#pragma once

#include <cstdint>
#include <string_view>

namespace wendrak {

/// The key of a catalogue text; its high byte is the class (10h errors,
/// 80h report fragments, 90h fatal conditions, 98h start-up, 9Ah fatal stops).
using MessageNumber = std::uint16_t;

/// The message numbers that the error report and the key prompt write.
namespace message {
inline constexpr MessageNumber unprintable_error = 0x10FF;   ///< the text of every number without one
inline constexpr MessageNumber hit_any_key = 0x8007;         ///< "Hit any key to return to system"
inline constexpr MessageNumber in = 0x8008;                  ///< " in "
inline constexpr MessageNumber module = 0x800B;              ///< "module "
inline constexpr MessageNumber at_address = 0x800C;          ///< " at address "
inline constexpr MessageNumber fatal_stop_first = 0x9A00;    ///< R6000's text; fatal failure n is 9A00h + n
inline constexpr MessageNumber fatal_stop_header = 0x9AFF;   ///< CR LF, "run-time error "
}  // namespace message

/// The catalogue block as stored: the tag "<<FMSG>>", then per text a 16-bit
/// little-endian number, the text and a NUL, ended by the record FFFFh.
std::string_view message_block();

/// The text of a message number; a number below 100h is taken as an error
/// code. A number without a text gives "Unprintable error".
std::string_view message_text(MessageNumber number);

}  // namespace wendrak
