/*
 * Opens a pseudo terminal, holds both of its ends and moves bytes through it for tests. What is
 * typed on the master comes up as input on the slave, and what is written on the slave is
 * collected from the master. The waiting calls turn their timeout into one fixed deadline, so
 * bytes that trickle in do not lengthen the wait.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wendrak::test_support {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without limit.
int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until at least count bytes wait to be read on a side of the pair.
bool wait_readable(int fd, std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int waiting = 0;
        // Looked at before the deadline, so bytes that are already there count even with a timeout
        // of zero.
        if (ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= count) return true;
        if (Clock::now() >= deadline) return false;
        // The line discipline takes bytes over from the other side in the
        // background; wait for the side to become readable (or for more).
        pollfd entry{fd, POLLIN, 0};
        poll(&entry, 1, waiting > 0 ? 1 : milliseconds_left(deadline));
    }
}

}  // namespace

PtyPair::PtyPair() {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // programs that the test starts from holding the master open past hang_up.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("posix_openpt");
    slave_path_ = ptsname(master_);
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail("open pty slave");
}

PtyPair::~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyPair::type(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write pty master");
        }
        // A write may take just a part of the bytes; the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool PtyPair::wait_slave_readable(std::size_t count, std::chrono::milliseconds timeout) {
    return wait_readable(slave_, count, timeout);
}

bool PtyPair::wait_master_readable(std::size_t count, std::chrono::milliseconds timeout) {
    return wait_readable(master_, count, timeout);
}

std::string PtyPair::read_until(std::string_view end, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    // The size test comes first because the subtraction would wrap around on a shorter text. Just
    // the tail is compared, so when more bytes arrive in one read after the end text, the reading
    // goes on.
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, milliseconds_left(deadline)) <= 0) break;
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

std::string PtyPair::read_count(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, milliseconds_left(deadline)) <= 0) break;
        char buffer[4096];
        // Takes no byte past count, which leaves the rest for the next read: for 5000 bytes, after
        // a full read of 4096 at most 904 are asked for.
        const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void PtyPair::hold_output() {
    // The stop belongs to the terminal and not to this handle, so it also holds what another
    // process writes on the slave.
    if (tcflow(slave_, TCOOFF) != 0) fail("tcflow");
}

void PtyPair::release_output() {
    if (tcflow(slave_, TCOON) != 0) fail("tcflow");
}

void PtyPair::hang_up() {
    if (master_ >= 0) close(master_);
    // Marks the master as closed, so that the destructor or a second call does not close a number
    // that may be in use again.
    master_ = -1;
}

}  // namespace wendrak::test_support
