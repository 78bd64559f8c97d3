#include "console/terminal_key_map.h"

#include <array>

#include "platform/terminal/cp437_glyphs.h"

namespace wendrak {

namespace {

constexpr int kShift = TERMKEY_KEYMOD_SHIFT;
constexpr int kAlt = TERMKEY_KEYMOD_ALT;
constexpr int kCtrl = TERMKEY_KEYMOD_CTRL;

constexpr KeyEntry character(std::uint8_t code) { return KeyEntry{code, 0}; }
constexpr KeyEntry extended(std::uint8_t scan) { return KeyEntry{0, scan}; }
constexpr KeyEntry unlisted() { return KeyEntry{0, kUnlistedScan}; }

// The NUL character key (Ctrl-2 on the PC; Ctrl-@ and Ctrl-Space on a terminal).
constexpr KeyEntry kNulKey = extended(0x03);

// Alt with a letter gives the letter key's scan code: the rows of the PC keyboard.
constexpr std::array<std::uint8_t, 26> kLetterScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
};

KeyEntry alt_character(long codepoint) {
    if (codepoint >= 'a' && codepoint <= 'z') return extended(kLetterScans[static_cast<std::size_t>(codepoint - 'a')]);
    if (codepoint >= 'A' && codepoint <= 'Z') return extended(kLetterScans[static_cast<std::size_t>(codepoint - 'A')]);
    if (codepoint >= '1' && codepoint <= '9') return extended(static_cast<std::uint8_t>(0x78 + (codepoint - '1')));
    if (codepoint == '0') return extended(0x81);
    if (codepoint == '-') return extended(0x82);
    if (codepoint == '=') return extended(0x83);
    return unlisted();
}

KeyEntry ctrl_character(long codepoint) {
    if (codepoint == ' ' || codepoint == '@' || codepoint == '2') return kNulKey;
    if (codepoint >= 'a' && codepoint <= 'z') return character(static_cast<std::uint8_t>(codepoint - 'a' + 1));
    // Ctrl-A .. Ctrl-_ as the terminal's C0 bytes 01h..1Fh.
    if (codepoint >= 'A' && codepoint <= '_') return character(static_cast<std::uint8_t>(codepoint - '@'));
    return unlisted();
}

KeyEntry plain_character(long codepoint) {
    if (codepoint >= 0 && codepoint < 0x80) return character(static_cast<std::uint8_t>(codepoint));
    // A character beyond ASCII is typed as the byte that the display shows
    // with its glyph, as the numeric keypad would enter it; a character that
    // the PC character set lacks gives nothing.
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        if (cp437_glyph(static_cast<unsigned char>(byte)) == static_cast<char32_t>(codepoint)) {
            return character(static_cast<std::uint8_t>(byte));
        }
    }
    return unlisted();
}

KeyEntry unicode_key(const TermKeyKey& key) {
    const int modifiers = key.modifiers & ~kShift;  // the shift is in the character already
    if (modifiers == 0) return plain_character(key.code.codepoint);
    if (modifiers == kCtrl) return ctrl_character(key.code.codepoint);
    if (modifiers == kAlt) return alt_character(key.code.codepoint);
    return unlisted();
}

// F1..F12, alone and with Shift, Ctrl or Alt.
KeyEntry function_key(const TermKeyKey& key) {
    const int number = key.code.number;
    if (number < 1 || number > 12) return unlisted();
    int group = 0;
    switch (key.modifiers) {
    case 0: group = 0; break;
    case kShift: group = 1; break;
    case kCtrl: group = 2; break;
    case kAlt: group = 3; break;
    default: return unlisted();
    }
    if (number <= 10) {
        constexpr std::array<std::uint8_t, 4> kFirst = {0x3B, 0x54, 0x5E, 0x68};
        return extended(static_cast<std::uint8_t>(kFirst[static_cast<std::size_t>(group)] + number - 1));
    }
    constexpr std::array<std::uint8_t, 4> kF11 = {0x85, 0x87, 0x89, 0x8B};
    return extended(static_cast<std::uint8_t>(kF11[static_cast<std::size_t>(group)] + number - 11));
}

struct CursorKey {
    TermKeySym sym;
    std::uint8_t plain;
    std::uint8_t with_ctrl;  ///< 0: Ctrl with this key has no result
};

// The cursor and editing keys; Shift leaves them as they are. The terminal's
// Find and Select keys are what many terminals send for Home and End.
constexpr std::array<CursorKey, 12> kCursorKeys = {{
    {TERMKEY_SYM_HOME, 0x47, 0x77},     {TERMKEY_SYM_FIND, 0x47, 0x77},
    {TERMKEY_SYM_UP, 0x48, 0},          {TERMKEY_SYM_PAGEUP, 0x49, 0x84},
    {TERMKEY_SYM_LEFT, 0x4B, 0x73},     {TERMKEY_SYM_RIGHT, 0x4D, 0x74},
    {TERMKEY_SYM_END, 0x4F, 0x75},      {TERMKEY_SYM_SELECT, 0x4F, 0x75},
    {TERMKEY_SYM_DOWN, 0x50, 0},        {TERMKEY_SYM_PAGEDOWN, 0x51, 0x76},
    {TERMKEY_SYM_INSERT, 0x52, 0},      {TERMKEY_SYM_DELETE, 0x53, 0},
}};

KeyEntry symbol_key(const TermKeyKey& key) {
    const int modifiers = key.modifiers;
    for (const CursorKey& cursor : kCursorKeys) {
        if (cursor.sym != key.code.sym) continue;
        if ((modifiers & ~kShift) == 0) return extended(cursor.plain);
        if (modifiers == kCtrl && cursor.with_ctrl != 0) return extended(cursor.with_ctrl);
        return unlisted();
    }
    switch (key.code.sym) {
    case TERMKEY_SYM_TAB:
        if (modifiers == 0) return character(0x09);
        if (modifiers == kShift) return extended(0x0F);
        return unlisted();
    case TERMKEY_SYM_ENTER:
        return modifiers == 0 ? character(0x0D) : unlisted();
    case TERMKEY_SYM_ESCAPE:
        return modifiers == 0 ? character(0x1B) : unlisted();
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
        // Most terminals send 7Fh for Backspace; the PC key gives 08h.
        return modifiers == 0 ? character(0x08) : unlisted();
    case TERMKEY_SYM_SPACE:
        if (modifiers == 0) return character(0x20);
        if (modifiers == kCtrl) return kNulKey;
        return unlisted();
    default:
        return unlisted();
    }
}

}  // namespace

std::optional<KeyEntry> key_entry_of(const TermKeyKey& key) {
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE: return unicode_key(key);
    case TERMKEY_TYPE_FUNCTION: return function_key(key);
    case TERMKEY_TYPE_KEYSYM: return symbol_key(key);
    default: return std::nullopt;
    }
}

}  // namespace wendrak
