#include "platform/keys/redirected_key_input.h"

#include "platform/keys/input_byte.h"

namespace wendrak {

std::optional<std::uint8_t> RedirectedKeyInput::take_byte() {
    if (ended_) return std::nullopt;
    const std::optional<std::uint8_t> byte = read_input_byte(fd_);
    // A failing read ends the keys as the end of the input does.
    if (!byte) {
        ended_ = true;
        return std::nullopt;
    }
    return byte;
}

}  // namespace wendrak
