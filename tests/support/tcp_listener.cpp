/*
 * Plays a network printer on a loopback TCP port, with a thread that accepts one connection at a
 * time and reads, stalls, resets or holds it as the mode says. The thread and the test share the
 * received bytes, the connection count and the closed flag under mutex_, and changed_ announces a
 * close. A byte on the wake_ pipe ends the thread.
 */
#include "tests/support/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wendrak::test_support {

namespace {

// A small receive window, so that a printer that stops reading holds up
// the sender soon.
constexpr int kSmallWindow = 4096;

}  // namespace

// Binds to port 0, so the system picks a free port, which getsockname then reads back into port.
// The caller owns the descriptor, which is not listening yet.
int bound_loopback_socket(int type, int& port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

TcpListener::TcpListener(ListenerMode mode, std::size_t reset_count) : mode_(mode), reset_count_(reset_count) {
    listen_fd_ = bound_loopback_socket(SOCK_STREAM, port_);
    // Set before listen, because accepted connections inherit the buffer size from the listening
    // socket.
    setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &kSmallWindow, sizeof kSmallWindow);
    if (listen(listen_fd_, 4) != 0 || pipe(wake_) != 0) throw std::runtime_error("listen");
    server_ = std::thread([this] { serve(); });
}

TcpListener::~TcpListener() {
    // serve polls without a time limit, so join would hang if this byte did not arrive.
    if (write(wake_[1], "x", 1) != 1) std::terminate();
    server_.join();
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string TcpListener::uri(const std::string& options) const {
    return "socket://127.0.0.1:" + std::to_string(port_) + options;
}

std::string TcpListener::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int TcpListener::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::string TcpListener::wait_until_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // serve never clears closed_, so after the first close this returns at once; on a timeout the
    // caller gets what has arrived so far.
    changed_.wait_for(lock, timeout, [this] { return closed_; });
    return received_;
}

void TcpListener::serve() {
    int connection = -1;
    std::size_t taken = 0;
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {connection < 0 ? listen_fd_ : connection, POLLIN, 0}};
        // With never_read only the wake pipe is polled once connected, so the data piles up until
        // the sender blocks.
        const bool reading = connection < 0 || mode_ != ListenerMode::never_read;
        if (poll(fds, reading ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        if (!reading || fds[1].revents == 0) continue;
        if (connection < 0) {
            connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            ++connections_;
            continue;
        }
        char buffer[4096];
        std::size_t want = sizeof buffer;
        // Never reads past the reset point: with a count of 5000, a full first read of 4096 leaves
        // at most 904 for the next.
        if (mode_ == ListenerMode::reset_after) want = std::min(want, reset_count_ - taken);
        const ssize_t n = want == 0 ? 0 : read(connection, buffer, want);
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        const bool reset = mode_ == ListenerMode::reset_after && taken >= reset_count_;
        if (reset) {
            // A linger time of zero makes close send a reset instead of an orderly end.
            const linger abort_close{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
        }
        if (reset || (n <= 0 && mode_ != ListenerMode::keep_open)) {
            close(connection);
            connection = -1;
            std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        } else if (n <= 0) {
            // keep_open: the sender has finished; hold the connection as it is.
            pollfd wake{wake_[0], POLLIN, 0};
            // Waits on the wake pipe alone, since a connection at its end stays readable and would
            // make the loop spin.
            poll(&wake, 1, -1);
            break;
        }
    }
    if (connection >= 0) close(connection);
}

// Bound but never listening, so connections are refused while the port stays reserved.
RefusedPort::RefusedPort() { fd_ = bound_loopback_socket(SOCK_STREAM, port_); }

RefusedPort::~RefusedPort() { close(fd_); }

}  // namespace wendrak::test_support
