#include "platform/input_byte.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

namespace wendrak {

std::optional<std::uint8_t> read_input_byte(int fd) {
    for (;;) {
        // Wait first, so that a stop signal cannot slip in before a read that blocks.
        wait_for_handle(fd, POLLIN, -1);
        unsigned char byte = 0;
        const ssize_t count = read(fd, &byte, 1);
        if (count == 1) return byte;
        if (count == 0) return std::nullopt;
        if (errno == EINTR) continue;
        // Input left non-blocking by whoever started us: the wait above holds.
        if (errno == EAGAIN) continue;
        return std::nullopt;
    }
}

}  // namespace wendrak
