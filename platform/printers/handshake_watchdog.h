#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace wendrak {

/// Bounds a TLS handshake that libcups waits for by a timeout of its own,
/// deaf to the program's: while it lives, a thread of its own shuts the
/// connection's socket down once the deadline has passed or a stop signal
/// has come, so that the handshake fails at once. The thread has the
/// program's flow signals blocked (flow_signals()), which keep reaching the
/// program's thread.
class HandshakeWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    /// socket_of names the socket the connection uses at that moment: the
    /// library may reconnect on a new one during the handshake.
    HandshakeWatchdog(std::function<int()> socket_of, Clock::time_point deadline);
    /// Disarms the watchdog and waits for its thread.
    ~HandshakeWatchdog();
    HandshakeWatchdog(const HandshakeWatchdog&) = delete;
    HandshakeWatchdog& operator=(const HandshakeWatchdog&) = delete;

private:
    void watch();

    std::function<int()> socket_of_;
    Clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable disarmed_changed_;
    bool disarmed_ = false;
    std::thread thread_;
};

}  // namespace wendrak
