#include "platform/terminal_key_input.h"

namespace wendrak {

TerminalKeyInput::TerminalKeyInput(int fd, std::string_view term) {
    enter_key_modes(modes_, fd);
    open_key_source(keys_, fd, term);
}

std::optional<KeyEntry> TerminalKeyInput::take_key() {
    // One key is read from the terminal at a time: what follows it waits there.
    collect_keys(keys_);
    if (keys_.buffer.empty()) return std::nullopt;
    const KeyEntry entry = keys_.buffer.front();
    keys_.buffer.pop_front();
    return entry;
}

void TerminalKeyInput::await_key(std::optional<std::chrono::milliseconds> limit) { await_keys(keys_, limit); }

void TerminalKeyInput::discard_waiting_keys() { discard_keys(keys_); }

void TerminalKeyInput::end() { restore_terminal_modes(modes_); }

}  // namespace wendrak
