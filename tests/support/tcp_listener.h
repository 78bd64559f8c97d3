#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace wendrak::test_support {

/// A socket of the type bound to 127.0.0.1 on a free port, which port is
/// set to; throws when there is none.
int bound_loopback_socket(int type, int& port);

/// How the listener treats a printer connection.
enum class ListenerMode {
    take_all,      ///< reads to the end, then closes, as a printer does
    never_read,    ///< accepts and reads nothing (a stalled printer)
    reset_after,   ///< reads the given count of bytes, then resets the connection
    keep_open,     ///< reads to the end and never closes
};

/// A raw printer port on 127.0.0.1 with a free port of its own, served by a
/// thread of the test; it keeps every byte it receives.
class TcpListener {
public:
    explicit TcpListener(ListenerMode mode, std::size_t reset_count = 0);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return port_; }
    /// socket://127.0.0.1:PORT, with the option string after it.
    std::string uri(const std::string& options = "") const;
    /// The bytes received so far.
    std::string received() const;
    /// How many connections came.
    int connections() const;
    /// Waits until a connection has ended and its bytes are in (take_all,
    /// reset_after), or the time is up; the bytes received.
    std::string wait_until_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void serve();

    ListenerMode mode_;
    std::size_t reset_count_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    int connections_ = 0;
    bool closed_ = false;
    std::thread server_;
};

/// A port on 127.0.0.1 held bound but not listening while the record
/// lives: a connection to it is refused.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace wendrak::test_support
