#include "platform/keys/input_byte.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals/interrupted_call.h"

namespace wendrak {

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

}  // namespace wendrak
