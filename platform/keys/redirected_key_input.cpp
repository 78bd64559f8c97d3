#include "platform/keys/redirected_key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals/interrupted_call.h"

namespace wendrak {

namespace {

// Reads one byte from the handle, waiting until it comes. Nothing when the
// input has ended or can no longer be read.
std::optional<std::uint8_t> read_input_byte(int fd) {
    for (;;) {
        unsigned char byte = 0;
        // Wait first, so that a stop signal cannot slip in before a read that blocks.
        const ssize_t count = retry_interrupted(OnInterrupt::stop_now, [&] {
            wait_for_handle(fd, POLLIN, -1);
            return read(fd, &byte, 1);
        });
        if (count == 1) return byte;
        if (count == 0) return std::nullopt;
        // Input left non-blocking by whoever started us: the wait above holds.
        if (errno == EAGAIN) continue;
        return std::nullopt;
    }
}

}  // namespace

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
