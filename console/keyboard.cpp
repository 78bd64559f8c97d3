#include "console/keyboard.h"

#include "runtime/call_site.h"
#include "runtime/run_error.h"

namespace wendrak {

namespace {

// The entry that the Ctrl-Break key leaves in the buffer.
constexpr KeyEntry kBreakEntry{0, 0};
// The character code that the PC uses for no key of its own.
constexpr std::uint8_t kNoKeyCharacter = 0xFD;
// Character codes that mark the enhanced keyboard's separate cursor keys.
constexpr std::uint8_t kEnhancedMarkE0 = 0xE0;
constexpr std::uint8_t kEnhancedMarkF0 = 0xF0;

// The result of one keyboard-buffer entry: a key string, possibly empty.
std::string key_string_of(KeyEntry entry) {
    std::uint8_t character = entry.character;
    if (character == kEnhancedMarkE0 || character == kEnhancedMarkF0) character = 0;
    if (character != 0) {
        if (character == kNoKeyCharacter) return "";
        return std::string(1, static_cast<char>(character));
    }
    if (in_extended_key_table(entry.scan)) return std::string{'\0', static_cast<char>(entry.scan)};
    return "";
}

}  // namespace

bool in_extended_key_table(std::uint8_t scan) {
    return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
           (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
           (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) || scan == 0x4B ||
           scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

void keyboard_start(Keyboard& keyboard, KeyInput& input) { keyboard.input = &input; }

void keyboard_end(Keyboard& keyboard) {
    if (keyboard.input != nullptr) keyboard.input->end();
}

bool stdin_is_console(const Keyboard& keyboard) {
    return keyboard.input != nullptr && keyboard.input->origin() == KeyOrigin::console;
}

std::string poll_key(Keyboard& keyboard, std::source_location where) {
    ProgramCall call{where};
    KeyInput& input = *keyboard.input;
    while (const std::optional<KeyEntry> entry = input.take_key()) {
        // A redirected byte is a key as it is.
        if (input.origin() == KeyOrigin::redirected) return std::string(1, static_cast<char>(entry->character));
        // Ctrl-Break's entry gives nothing: the next waiting key answers instead.
        if (*entry == kBreakEntry) continue;
        return key_string_of(*entry);
    }
    // A terminal that has hung up sends no more keys, and redirected input
    // that has ended (or can no longer be read) has none: the keys have ended.
    if (input.ended()) end_program();
    return "";
}

void await_key(Keyboard& keyboard, std::optional<std::chrono::milliseconds> limit) {
    keyboard.input->await_key(limit);
}

void discard_waiting_keys(Keyboard& keyboard) { keyboard.input->discard_waiting_keys(); }

void wait_one_key(Keyboard& keyboard) {
    KeyInput& input = *keyboard.input;
    for (;;) {
        if (input.take_key() || input.ended()) return;
        input.await_key(std::nullopt);
    }
}

}  // namespace wendrak
