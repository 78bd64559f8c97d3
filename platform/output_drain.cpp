#include "platform/output_drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

namespace wendrak {

void drain_output(int fd, std::string& pending) {
    while (!pending.empty()) {
        // Wait first, so that a stop signal cannot slip in before a write that blocks.
        wait_for_handle(fd, POLLOUT, -1);
        const ssize_t written = ::write(fd, pending.data(), pending.size());
        if (written > 0) {
            pending.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output was left non-blocking by whoever started us:
            // the wait above holds until it takes bytes again.
            continue;
        } else {
            pending.clear();
        }
    }
}

}  // namespace wendrak
