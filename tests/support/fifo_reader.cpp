/*
 * Collects what writers put into a FIFO, waiting in poll against a deadline fixed when each read
 * starts. On timeout, end of file or error the reads return the bytes gathered so far, and once
 * the reading end is closed they return an empty string at once.
 */
#include "tests/support/fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wendrak::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as no limit; a deadline 5 ms past gives 0.
int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

// The umask cuts the mode given to mkfifo (0666 under 022 becomes 0644), hence the chmod.
FifoReader::FifoReader(std::string path) : path_(std::move(path)) {
    // Writable by anyone: unprivileged runs write to it too.
    if (mkfifo(path_.c_str(), 0666) != 0 || chmod(path_.c_str(), 0666) != 0) {
        throw std::runtime_error("mkfifo " + path_ + ": " + std::strerror(errno));
    }
    // Without waiting for a writer; reads wait in poll.
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0) throw std::runtime_error("open " + path_ + ": " + std::strerror(errno));
}

FifoReader::~FifoReader() { close(); }

std::string FifoReader::read_count(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < count && reader_ >= 0) {
        pollfd entry{reader_, POLLIN, 0};
        if (poll(&entry, 1, milliseconds_left(deadline)) <= 0) break;
        char buffer[4096];
        // Bytes beyond count stay in the FIFO for the next call: with count 10 and 7 held, at most
        // 3 are read.
        const ssize_t n = read(reader_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string FifoReader::read_to_end(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (reader_ >= 0) {
        // A FIFO whose writer has not come yet shows no hang-up in poll.
        pollfd entry{reader_, POLLIN, 0};
        if (poll(&entry, 1, milliseconds_left(deadline)) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(reader_, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) continue;
        // Zero means that no writer holds the FIFO open any more.
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void FifoReader::close() {
    if (reader_ >= 0) ::close(reader_);
    // Makes a second close, such as the destructor's, do nothing.
    reader_ = -1;
}

}  // namespace wendrak::test_support
