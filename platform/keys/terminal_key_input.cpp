#include "platform/keys/terminal_key_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals/interrupted_call.h"

namespace wendrak {

namespace {

bool bytes_waiting(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return retry_interrupted(OnInterrupt::stop_now, [&] { return poll(&entry, 1, 0); }) > 0;
}

}  // namespace

TerminalKeyInput::TerminalKeyInput(int fd) : fd_(fd) { enter_key_modes(modes_, fd); }

// One byte at a time, without waiting, so that the bytes after a key stay in
// the terminal's queue: later keys for later calls, the rest for the shell.
std::optional<std::uint8_t> TerminalKeyInput::take_byte() {
    if (hung_up_ || !bytes_waiting(fd_)) return std::nullopt;
    char byte = 0;
    const ssize_t count = retry_interrupted(OnInterrupt::stop_now, [&] { return read(fd_, &byte, 1); });
    if (count < 0 && errno == EAGAIN) return std::nullopt;
    if (count != 1) {
        // End of input or EIO: the terminal has hung up.
        hung_up_ = true;
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(byte);
}

void TerminalKeyInput::await_bytes(std::optional<std::chrono::milliseconds> limit) {
    const int timeout_ms = limit ? static_cast<int>(std::max<long>(limit->count(), 0)) : -1;
    wait_for_handle(fd_, POLLIN, timeout_ms);
}

void TerminalKeyInput::end() { restore_terminal_modes(modes_); }

}  // namespace wendrak
