#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/tcp_listener.h"

namespace wendrak::fuzzing {

using PeerClock = std::chrono::steady_clock;

/// What a printer of the fuzz target's own needs on 127.0.0.1: a TCP port
/// of its own (listening, or bound only, so that a connection is refused), a
/// pipe that ends its waits when the run is over, and the time it last did
/// something the program may count as progress.
class LoopbackPeer {
public:
    /// receive_buffer: the socket's receive buffer (0: the kernel's own).
    LoopbackPeer(bool listening, int receive_buffer) {
        listen_fd_ = test_support::bound_loopback_socket(SOCK_STREAM, port_);
        if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("loopback peer");
        if (receive_buffer > 0) setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (listening && listen(listen_fd_, 8) != 0) throw std::runtime_error("listen");
        mark_progress();
    }
    ~LoopbackPeer() {
        close(listen_fd_);
        close(wake_[0]);
        close(wake_[1]);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    int listen_fd() const { return listen_fd_; }

    /// Ends every wait of the peer's thread, now and later.
    void stop() {
        stopping_ = true;
        if (write(wake_[1], "x", 1) != 1) std::abort();
    }
    bool stopping() const { return stopping_; }

    /// Waits for the events on fd (or only for the time when fd is -1); false
    /// when the run is over first.
    bool wait(int fd, short events, int timeout_ms, short* ready = nullptr) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, events, 0}};
        const int count = poll(fds, fd < 0 ? 1 : 2, timeout_ms);
        if (stopping_ || (count > 0 && fds[0].revents != 0)) return false;
        if (ready != nullptr) *ready = count > 0 ? fds[1].revents : 0;
        return true;
    }

    /// Waits for the time; false when the run is over first.
    bool pause(int milliseconds) { return wait(-1, 0, milliseconds); }

    /// A connection, or -1 when the run is over first.
    int accept_one() {
        short ready = 0;
        while (wait(listen_fd_, POLLIN, -1, &ready)) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) return fd;
        }
        return -1;
    }

    /// Sends every byte while the program takes them; false when the
    /// connection broke or the run is over first.
    bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!wait(fd, POLLOUT, -1)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    /// Ends the connection with a reset instead of an orderly close.
    static void reset(int fd) {
        const linger abort_close{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
        close(fd);
    }

    void mark_progress() { progress_at_ = PeerClock::now().time_since_epoch().count(); }
    PeerClock::time_point progress_at() const { return PeerClock::time_point(PeerClock::duration(progress_at_.load())); }

private:
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<PeerClock::rep> progress_at_{0};
};

}  // namespace wendrak::fuzzing
