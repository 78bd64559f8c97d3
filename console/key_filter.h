#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wendrak {

/// Where the filter stands in the bytes that the terminal sends.
enum class FilterStage {
    ground,         ///< between keys
    character,      ///< inside a UTF-8 character
    escape,         ///< after an Esc
    control,        ///< inside a control sequence (CSI)
    single_shift,   ///< after the SS3 introducer: one byte to come
    console_key,    ///< after CSI [: the Linux console's F1 to F5
    mouse,          ///< the three raw bytes of a mouse report
    string,         ///< inside a control string (OSC, DCS, SOS, PM, APC)
    string_escape,  ///< an Esc inside a control string: its terminator, or a fresh key
};

/// Splits what the terminal sends into whole keys that the key decoder
/// knows how to read, and drops the rest: control sequences that are no
/// key, control strings, mouse reports, malformed or overlong sequences,
/// invalid UTF-8. What it passes on is always short and complete, so that
/// the decoder never holds bytes of its own or meets a sequence it would
/// misread. A control string is dropped byte by byte as it comes, however
/// long it is: only its terminator ends it, never its length or a pause.
struct KeyFilter {
    FilterStage stage = FilterStage::ground;
    std::string held;              ///< the unit so far, 8-bit introducers written as Esc and a byte
    bool prefixed = false;         ///< the unit started with an Esc of its own: the Alt prefix
    bool malformed = false;        ///< the sequence so far can be no key: it is dropped at its end
    bool bell_ends = false;        ///< the control string is an OSC, which BEL ends too
    std::size_t character_left = 0;  ///< continuation bytes still to come in a UTF-8 character, also inside a string
    std::size_t mouse_left = 0;      ///< raw bytes still to come in a mouse report
};

/// Takes the next byte; returns the units it completes, oldest first
/// (none while a unit is unfinished or when the byte ends one that is dropped).
std::vector<std::string> filter_key_byte(KeyFilter& filter, char byte);

/// The terminal sent nothing more for a while, or hung up: ends what is
/// held. An Esc alone (or with the introducer of a sequence that has not
/// come) is the Esc or Alt key that the user pressed, also an Esc inside a
/// control string; anything longer is an unfinished sequence and gives
/// nothing. A control string under way goes on: a pause does not end it.
std::vector<std::string> release_held(KeyFilter& filter);

/// True while the filter holds the start of a unit that the wait settles
/// (not inside a control string, which only its terminator ends).
bool filter_holding(const KeyFilter& filter);

}  // namespace wendrak
