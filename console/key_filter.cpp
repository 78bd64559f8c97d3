#include "console/key_filter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace wendrak {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
// The 8-bit forms of the introducers, as a terminal may send them.
constexpr unsigned char kSingleShift3 = 0x8F;
constexpr unsigned char kControlSequence = 0x9B;
constexpr std::string_view kStringIntroducers8 = "\x90\x98\x9d\x9e\x9f";  // DCS, SOS, OSC, PM, APC
constexpr std::string_view kStringIntroducers = "PX]^_";                 // the same after Esc
constexpr unsigned char kOperatingSystemCommand8 = 0x9D;
constexpr unsigned char kOperatingSystemCommand = ']';
// The 8-bit string terminator; its 7-bit form is Esc \.
constexpr unsigned char kStringTerminator8 = 0x9C;

// The longest key is Alt with a CSI of three five-digit numbers (21 bytes).
constexpr std::size_t kLongestSequence = 24;
constexpr std::size_t kLongestNumber = 5;
// A mouse report's three raw bytes: button, column, row.
constexpr std::size_t kMouseBytes = 3;

// Final bytes of the CSI keys: cursor keys, Home, End, F1 to F4 and Shift-Tab.
constexpr std::string_view kCursorFinals = "ABCDFHPQRSZ";
// Final bytes of the SS3 keys: the same keys and the keypad's characters.
constexpr std::string_view kSingleShiftFinals = "ABCDFHPQRSXjklmnopqrstuvwxy";
// The numbers of the keys sent as CSI n ~: Home, Ins, Del, End, PgUp, PgDn, F1 to F12.
constexpr std::array<int, 20> kTildeKeys = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
// A key's modifiers in its CSI: 1 plus the bits of Shift, Alt, Ctrl and Meta.
constexpr int kLeastModifiers = 2;
constexpr int kMostModifiers = 16;
// CSI 27 ; modifiers ; character ~ : a character key with modifiers.
constexpr int kModifiedCharacter = 27;
// The Linux console's F1 to F5 (CSI [ A to E), as the keys that other terminals send.
constexpr std::array<std::string_view, 5> kConsoleKeys = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~"};

bool in(std::string_view set, unsigned char byte) { return set.find(static_cast<char>(byte)) != std::string_view::npos; }

void reset(KeyFilter& filter) {
    filter.stage = FilterStage::ground;
    filter.held.clear();
    filter.prefixed = false;
    filter.malformed = false;
    filter.bell_ends = false;
    filter.character_left = 0;
    filter.mouse_left = 0;
}

void emit(KeyFilter& filter, std::vector<std::string>& units) {
    units.push_back(filter.held);
    reset(filter);
}

// Continuation bytes that follow a UTF-8 lead byte; 0 for a byte that leads no character.
std::size_t continuation_count(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// True for the whole UTF-8 character at the end of the bytes when it is no
// overlong form, no surrogate and within Unicode.
bool valid_character(std::string_view bytes, std::size_t length) {
    const std::string_view encoded = bytes.substr(bytes.size() - length);
    const auto lead = static_cast<unsigned char>(encoded[0]);
    char32_t codepoint = lead & (0x7F >> length);
    for (const char byte : encoded.substr(1)) codepoint = (codepoint << 6) | (static_cast<unsigned char>(byte) & 0x3F);
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (codepoint < kSmallest[length]) return false;
    if (codepoint >= 0xD800 && codepoint <= 0xDFFF) return false;
    return codepoint <= 0x10FFFF;
}

// The numbers of a CSI's parameters, or nothing when one is missing or too long.
bool parse_numbers(std::string_view body, std::vector<int>& numbers) {
    if (body.empty()) return true;
    for (;;) {
        const std::size_t end = std::min(body.find(';'), body.size());
        const std::string_view field = body.substr(0, end);
        if (field.empty() || field.size() > kLongestNumber) return false;
        int value = 0;
        for (const char digit : field) value = value * 10 + (digit - '0');
        numbers.push_back(value);
        if (end == body.size()) return true;
        body.remove_prefix(end + 1);
    }
}

// F3 is CSI R, or CSI 1 ; m R with its modifiers m (2 to 16). CSI row ;
// column R is the terminal's answer to a cursor position query, no key;
// row 1 at column 2 to 16 is byte for byte F3 with modifiers, and reads as that.
bool f3_numbers(const std::vector<int>& numbers) {
    return numbers.empty() ||
           (numbers.size() == 2 && numbers[0] == 1 && numbers[1] >= kLeastModifiers && numbers[1] <= kMostModifiers);
}

// The CSI keys that the keyboard knows, with every number they need: the
// sequence to pass on after the introducer, or nothing.
std::optional<std::string> control_key(std::string_view body, unsigned char final_byte) {
    std::vector<int> numbers;
    if (!parse_numbers(body, numbers)) return std::nullopt;
    const std::size_t count = numbers.size();
    const std::string sequence = std::string(body) + static_cast<char>(final_byte);
    if (final_byte == 'R') return f3_numbers(numbers) ? std::optional(sequence) : std::nullopt;
    if (in(kCursorFinals, final_byte)) return count == 0 || count == 2 ? std::optional(sequence) : std::nullopt;
    if (final_byte == 'u') return count == 1 || count == 2 ? std::optional(sequence) : std::nullopt;
    if (final_byte != '~' || count == 0) return std::nullopt;
    if (numbers[0] == kModifiedCharacter) return count == 3 ? std::optional(sequence) : std::nullopt;
    const bool known = std::find(kTildeKeys.begin(), kTildeKeys.end(), numbers[0]) != kTildeKeys.end();
    return count <= 2 && known ? std::optional(sequence) : std::nullopt;
}

void step(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units);

void start_string(KeyFilter& filter, unsigned char introducer) {
    filter.stage = FilterStage::string;
    filter.bell_ends = introducer == kOperatingSystemCommand || introducer == kOperatingSystemCommand8;
}

// The byte breaks off the unit held, which is dropped, and is read afresh.
void break_off(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    reset(filter);
    step(filter, byte, units);
}

void start_character(KeyFilter& filter, unsigned char lead) {
    filter.held += static_cast<char>(lead);
    filter.character_left = continuation_count(lead);
    filter.stage = FilterStage::character;
}

void on_ground(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if (byte == kEsc) {
        filter.held = "\x1b";
        filter.stage = FilterStage::escape;
    } else if (byte < 0x80) {
        units.emplace_back(1, static_cast<char>(byte));
    } else if (byte == kControlSequence) {
        filter.held = "\x1b[";
        filter.stage = FilterStage::control;
    } else if (byte == kSingleShift3) {
        filter.held = "\x1bO";
        filter.stage = FilterStage::single_shift;
    } else if (in(kStringIntroducers8, byte)) {
        start_string(filter, byte);
    } else if (continuation_count(byte) != 0) {
        start_character(filter, byte);
    }
    // Any other byte is no character of UTF-8 and no introducer: it gives nothing.
}

void on_escape(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if (byte == '[' || byte == 'O') {
        filter.held += static_cast<char>(byte);
        filter.stage = byte == '[' ? FilterStage::control : FilterStage::single_shift;
        return;
    }
    if (in(kStringIntroducers, byte)) {
        filter.held += static_cast<char>(byte);
        start_string(filter, byte);
        return;
    }
    if (filter.prefixed) {
        // Alt with Esc; a third Esc, or anything else, begins a new key.
        emit(filter, units);
        step(filter, byte, units);
        return;
    }
    if (byte == kEsc) {
        filter.held += static_cast<char>(byte);
        filter.prefixed = true;
    } else if (byte < 0x80) {
        filter.held += static_cast<char>(byte);
        emit(filter, units);  // Alt with a character key
    } else if (continuation_count(byte) != 0) {
        start_character(filter, byte);
    } else {
        break_off(filter, byte, units);
    }
}

void on_character(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if ((byte & 0xC0) != 0x80) {
        break_off(filter, byte, units);  // the character was cut short
        return;
    }
    filter.held += static_cast<char>(byte);
    if (--filter.character_left > 0) return;
    std::size_t length = 1;
    while (length < filter.held.size() && (static_cast<unsigned char>(filter.held[filter.held.size() - length]) & 0xC0) == 0x80) ++length;
    if (valid_character(filter.held, length)) {
        emit(filter, units);
    } else {
        reset(filter);
    }
}

// Where the CSI's parameters start in the unit held: after the Alt prefix and the introducer.
std::size_t body_start(const KeyFilter& filter) { return filter.prefixed ? 3 : 2; }

void on_final(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    const std::string_view body = std::string_view(filter.held).substr(body_start(filter));
    if (filter.malformed) {
        reset(filter);
    } else if (byte == 'M' && body.empty()) {
        filter.stage = FilterStage::mouse;
        filter.mouse_left = kMouseBytes;
    } else if (byte == '[' && body.empty()) {
        filter.stage = FilterStage::console_key;
    } else if (const auto key = control_key(body, byte)) {
        filter.held.resize(body_start(filter));
        filter.held += *key;
        emit(filter, units);
    } else {
        reset(filter);
    }
}

void on_control(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if (byte >= 0x40 && byte <= 0x7E) {
        on_final(filter, byte, units);
        return;
    }
    if (byte < 0x20 || byte > 0x3F) {
        break_off(filter, byte, units);
        return;
    }
    // Only digits and semicolons make a key's parameters: private markers,
    // sub-parameters and intermediate bytes belong to no key.
    const bool parameter = (byte >= '0' && byte <= '9') || byte == ';';
    if (!parameter || filter.held.size() >= kLongestSequence) {
        filter.malformed = true;
    } else {
        filter.held += static_cast<char>(byte);
    }
}

void on_single_shift(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        filter.malformed = true;  // an old form of the modifiers, which no key here takes
    } else if (in(kSingleShiftFinals, byte) && !filter.malformed) {
        filter.held += static_cast<char>(byte);
        emit(filter, units);
    } else if (byte >= 0x20 && byte <= 0x7E) {
        reset(filter);
    } else if (filter.held == "\x1bO" && !filter.malformed) {
        emit(filter, units);  // Alt-O, followed by another key
        step(filter, byte, units);
    } else {
        break_off(filter, byte, units);
    }
}

void on_console_key(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    if (byte < 'A' || byte > 'E') {
        break_off(filter, byte, units);
        return;
    }
    filter.held = std::string(filter.prefixed ? "\x1b" : "") + std::string(kConsoleKeys[byte - 'A']);
    emit(filter, units);
}

// The string's bytes are counted in nothing and kept nowhere: each is
// dropped as it comes, so that a string of any length ends only at its
// terminator. Its text may hold UTF-8 characters, whose continuation bytes
// (80h to BFh) are no 8-bit controls; outside a character they are.
void on_string(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    filter.held.clear();  // once the string has begun, its introducer is no Alt key
    const bool continuation = (byte & 0xC0) == 0x80;
    if (filter.character_left > 0) {
        if (continuation) {
            --filter.character_left;
            return;
        }
        filter.character_left = 0;  // the character was cut short; the byte is read afresh
    }
    if (byte == kEsc) {
        filter.held = "\x1b";
        filter.stage = FilterStage::string_escape;
    } else if (byte == kStringTerminator8 || byte == kCancel || byte == kSubstitute || (byte == kBell && filter.bell_ends)) {
        reset(filter);
    } else if (byte == kControlSequence || byte == kSingleShift3 || in(kStringIntroducers8, byte)) {
        break_off(filter, byte, units);  // the 8-bit form of an Esc that begins another sequence
    } else {
        filter.character_left = continuation_count(byte);
    }
}

void on_string_escape(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    reset(filter);
    if (byte == '\\') return;  // the string terminator
    // Any other Esc ends the string and begins a sequence or key of its own:
    // an Esc pressed in a string that never ends gives the keys back.
    step(filter, kEsc, units);
    step(filter, byte, units);
}

void step(KeyFilter& filter, unsigned char byte, std::vector<std::string>& units) {
    switch (filter.stage) {
    case FilterStage::ground: on_ground(filter, byte, units); break;
    case FilterStage::character: on_character(filter, byte, units); break;
    case FilterStage::escape: on_escape(filter, byte, units); break;
    case FilterStage::control: on_control(filter, byte, units); break;
    case FilterStage::single_shift: on_single_shift(filter, byte, units); break;
    case FilterStage::console_key: on_console_key(filter, byte, units); break;
    case FilterStage::mouse:
        if (--filter.mouse_left == 0) reset(filter);
        break;
    case FilterStage::string: on_string(filter, byte, units); break;
    case FilterStage::string_escape: on_string_escape(filter, byte, units); break;
    }
}

// Esc and a string's introducer with nothing after it yet, which the wait
// settles: Alt with that letter when it passes before the string's first
// byte (with a second Esc before them, nothing).
bool bare_introducer(const KeyFilter& filter) {
    return filter.stage == FilterStage::string && filter.held.size() == (filter.prefixed ? 3u : 2u);
}

}  // namespace

std::vector<std::string> filter_key_byte(KeyFilter& filter, char byte) {
    std::vector<std::string> units;
    step(filter, static_cast<unsigned char>(byte), units);
    return units;
}

std::vector<std::string> release_held(KeyFilter& filter) {
    std::vector<std::string> units;
    if (!filter_holding(filter)) return units;
    // Esc (also the one inside a string), Alt-Esc, and Alt with a letter that would have begun a sequence.
    const bool alt_key = filter.stage == FilterStage::escape || filter.stage == FilterStage::string_escape ||
                         (filter.stage == FilterStage::single_shift && !filter.prefixed && !filter.malformed &&
                          filter.held.size() == 2) ||
                         (bare_introducer(filter) && !filter.prefixed);
    if (alt_key) {
        emit(filter, units);
    } else {
        reset(filter);
    }
    return units;
}

bool filter_holding(const KeyFilter& filter) {
    if (filter.stage == FilterStage::string) return bare_introducer(filter);
    return filter.stage != FilterStage::ground;
}

}  // namespace wendrak
