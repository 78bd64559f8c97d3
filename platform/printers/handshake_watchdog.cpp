#include "platform/printers/handshake_watchdog.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "platform/signals/signal_mask.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

// A stop signal's handler can only take note, not wake the thread, so the
// thread looks for it this often: well within the second a stop may take.
constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

HandshakeWatchdog::HandshakeWatchdog(std::function<int()> socket_of, Clock::time_point deadline)
    : socket_of_(std::move(socket_of)), deadline_(deadline) {
    const SignalsBlocked blocked(flow_signals());
    thread_ = std::thread([this] { watch(); });
}

HandshakeWatchdog::~HandshakeWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    disarmed_changed_.notify_one();
    thread_.join();
}

void HandshakeWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!disarmed_ && Clock::now() < deadline_ && !stop_signal_due()) {
        disarmed_changed_.wait_until(lock, std::min(deadline_, Clock::now() + kLookInterval));
    }
    // Shut down again until disarmed: a socket the library opens anew after
    // the first was shut down is cut as well.
    while (!disarmed_) {
        const int socket = socket_of_();
        if (socket >= 0) shutdown(socket, SHUT_RDWR);
        disarmed_changed_.wait_for(lock, kLookInterval);
    }
}

}  // namespace wendrak
