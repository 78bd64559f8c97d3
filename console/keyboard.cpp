#include "console/keyboard.h"

#include "platform/input_byte.h"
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
std::string key_string_of(const Keyboard& keyboard, KeyEntry entry) {
    std::uint8_t character = entry.character;
    if (keyboard.service == KeyboardService::enhanced &&
        (character == kEnhancedMarkE0 || character == kEnhancedMarkF0)) {
        character = 0;
    }
    if (character != 0) {
        if (character == kNoKeyCharacter) return "";
        return std::string(1, static_cast<char>(character));
    }
    if (in_extended_key_table(entry.scan)) return std::string{'\0', static_cast<char>(entry.scan)};
    return "";
}

std::string poll_redirected(Keyboard& keyboard) {
    const auto byte = read_input_byte(keyboard.input);
    // A failing read ends the keys as the end of the input does.
    if (!byte) end_program();
    return std::string(1, static_cast<char>(*byte));
}

}  // namespace

bool in_extended_key_table(std::uint8_t scan) {
    return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
           (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
           (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) || scan == 0x4B ||
           scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

void keyboard_start(Keyboard& keyboard) { keyboard_start(keyboard, 0); }

void keyboard_start(Keyboard& keyboard, int input) {
    keyboard.input = input;
    keyboard.console = is_terminal(input);
    if (!keyboard.console) return;
    enter_key_modes(keyboard.modes, input);
    open_key_source(keyboard.keys, input);
}

void keyboard_end(Keyboard& keyboard) { restore_terminal_modes(keyboard.modes); }

bool stdin_is_console(const Keyboard& keyboard) { return keyboard.console; }

std::string poll_key(Keyboard& keyboard, std::source_location where) {
    ProgramCall call{where};
    if (!keyboard.console) return poll_redirected(keyboard);
    std::deque<KeyEntry>& buffer = keyboard.keys.buffer;
    for (;;) {
        // One key is read from the terminal at a time: what follows it waits there.
        collect_keys(keyboard.keys);
        if (buffer.empty()) break;
        const KeyEntry entry = buffer.front();
        buffer.pop_front();
        // Ctrl-Break's entry gives nothing: the next waiting key answers instead.
        if (entry == kBreakEntry) continue;
        return key_string_of(keyboard, entry);
    }
    // A terminal that has hung up sends no more keys: the keys have ended.
    if (keyboard.keys.hung_up) end_program();
    return "";
}

void await_key(Keyboard& keyboard, std::optional<std::chrono::milliseconds> limit) {
    if (keyboard.console) await_keys(keyboard.keys, limit);
}

void discard_waiting_keys(Keyboard& keyboard) {
    if (keyboard.console) discard_keys(keyboard.keys);
}

void wait_one_key(Keyboard& keyboard) {
    if (!keyboard.console) {
        read_input_byte(keyboard.input);
        return;
    }
    for (;;) {
        collect_keys(keyboard.keys);
        if (!keyboard.keys.buffer.empty()) {
            keyboard.keys.buffer.pop_front();
            return;
        }
        if (keyboard.keys.hung_up) return;
        await_keys(keyboard.keys);
    }
}

}  // namespace wendrak
