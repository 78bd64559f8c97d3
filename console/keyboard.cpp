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

bool from_console(const Keyboard& keyboard) { return keyboard.input->origin() == KeyOrigin::console; }

// The oldest key: the console's, decoded, without waiting; a redirected byte,
// waiting for it, as its character code.
std::optional<KeyEntry> take_key(Keyboard& keyboard) {
    if (!from_console(keyboard)) {
        const std::optional<std::uint8_t> byte = keyboard.input->take_byte();
        if (!byte) return std::nullopt;
        return KeyEntry{*byte, 0};
    }
    // One key is read from the terminal at a time: what follows it waits there.
    collect_keys(keyboard.keys);
    if (keyboard.keys.buffer.empty()) return std::nullopt;
    const KeyEntry entry = keyboard.keys.buffer.front();
    keyboard.keys.buffer.pop_front();
    return entry;
}

// True once no key will come any more.
bool keys_ended(const Keyboard& keyboard) {
    return from_console(keyboard) ? keyboard.keys.hung_up : keyboard.input->ended();
}

}  // namespace

bool in_extended_key_table(std::uint8_t scan) {
    return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
           (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
           (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) || scan == 0x4B ||
           scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

void keyboard_start(Keyboard& keyboard, KeyInput& input, std::string_view term) {
    keyboard.input = &input;
    if (from_console(keyboard)) open_key_source(keyboard.keys, input, term);
}

void keyboard_end(Keyboard& keyboard) {
    if (keyboard.input != nullptr) keyboard.input->end();
}

bool stdin_is_console(const Keyboard& keyboard) {
    return keyboard.input != nullptr && keyboard.input->origin() == KeyOrigin::console;
}

std::string poll_key(Keyboard& keyboard, std::source_location where) {
    ProgramCall call{where};
    while (const std::optional<KeyEntry> entry = take_key(keyboard)) {
        // A redirected byte is a key as it is.
        if (!from_console(keyboard)) return std::string(1, static_cast<char>(entry->character));
        // Ctrl-Break's entry gives nothing: the next waiting key answers instead.
        if (*entry == kBreakEntry) continue;
        return key_string_of(*entry);
    }
    // A terminal that has hung up sends no more keys, and redirected input
    // that has ended (or can no longer be read) has none: the keys have ended.
    if (keys_ended(keyboard)) end_program();
    return "";
}

void await_key(Keyboard& keyboard, std::optional<std::chrono::milliseconds> limit) {
    if (from_console(keyboard)) {
        await_keys(keyboard.keys, limit);
    } else {
        keyboard.input->await_bytes(limit);
    }
}

// Redirected input keeps its bytes.
void discard_waiting_keys(Keyboard& keyboard) {
    if (from_console(keyboard)) discard_keys(keyboard.keys);
}

void wait_one_key(Keyboard& keyboard) {
    for (;;) {
        if (take_key(keyboard) || keys_ended(keyboard)) return;
        await_key(keyboard, std::nullopt);
    }
}

}  // namespace wendrak
