/*
 * Answers datagrams on one socket until a second handle becomes ready; both are polled together
 * without a timeout, so an idle server still wakes to stop.
 */
#include "tests/support/datagram_server.h"

#include <poll.h>
#include <sys/socket.h>

namespace wendrak::test_support {

void serve_datagrams(int fd, int wake_fd, const DatagramAnswers& answers) {
    for (;;) {
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Looked at before the socket, so a stop wins over datagrams still queued.
        if (fds[0].revents != 0) return;
        char buffer[1500];
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n <= 0) continue;
        for (const std::string& answer : answers({buffer, static_cast<std::size_t>(n)})) {
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
        }
    }
}

}  // namespace wendrak::test_support
