#include "platform/redirected_key_input.h"

#include "platform/input_byte.h"

namespace wendrak {

std::optional<KeyEntry> RedirectedKeyInput::take_key() {
    if (ended_) return std::nullopt;
    const std::optional<std::uint8_t> byte = read_input_byte(fd_);
    // A failing read ends the keys as the end of the input does.
    if (!byte) {
        ended_ = true;
        return std::nullopt;
    }
    return KeyEntry{*byte, 0};
}

}  // namespace wendrak
