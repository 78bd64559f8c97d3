#include "platform/input_byte.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

namespace wendrak {

std::optional<std::uint8_t> read_input_byte(int fd) {
    for (;;) {
        check_stop_signal();
        unsigned char byte = 0;
        const ssize_t count = read(fd, &byte, 1);
        if (count == 1) return byte;
        if (count == 0) return std::nullopt;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            // Input left non-blocking by whoever started us: wait for it here.
            pollfd entry{fd, POLLIN, 0};
            poll(&entry, 1, -1);
            continue;
        }
        return std::nullopt;
    }
}

}  // namespace wendrak
