#include "platform/terminal/screen_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals/interrupted_call.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

// A second open file description of the terminal or pipe on fd, whose
// flags are the run's own; -1 for any other file, or when the host gives
// none (no /proc, a terminal the run's user may not open, a pipe with no
// reader left).
Descriptor open_own_description(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (!S_ISFIFO(info.st_mode) && ::isatty(fd) != 1)) return {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return Descriptor{retry_interrupted(OnInterrupt::finish_the_call, [&] {
        return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    })};
}

// A regular file or a block device never makes a write wait.
bool writes_may_wait(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

}  // namespace

ScreenOutput::ScreenOutput(int fd) : fd_(fd), own_(open_own_description(fd)) {
    waits_ = !own_ && writes_may_wait(fd);
}

long ScreenOutput::write_once(const std::string& bytes, WriteMode mode) {
    if (!own_) {
        // The waiting is done in wait_for_handle, where the stop signals get
        // in; the write itself must not wait, or it would hold them off for
        // as long as nobody reads. After that wait a shared handle takes this
        // much at once.
        const std::size_t size = waits_ ? std::min(bytes.size(), kScreenBytesTakenAtOnce) : bytes.size();
        return ::write(fd_, bytes.data(), size);
    }
    // The description is the run's own: one blocking write changes nothing
    // for anyone else, and a stop signal breaks into it.
    const bool switched = mode == WriteMode::blocking && ::fcntl(own_.get(), F_SETFL, 0) == 0;
    const ssize_t written = ::write(own_.get(), bytes.data(), bytes.size());
    const int write_error = errno;
    if (switched) ::fcntl(own_.get(), F_SETFL, O_NONBLOCK);
    errno = write_error;
    return written;
}

void ScreenOutput::drain(std::string& pending) {
    // Once the run ends on a stop signal, nobody may read the output any
    // more (a pipe nobody drains, a terminal that is gone): what it does not
    // take at once is dropped rather than waited for.
    const bool ending_on_signal = pending_stop_signal() != 0;
    WriteMode mode = WriteMode::without_blocking;
    const int handle = fd();
    while (!pending.empty()) {
        const short ready = wait_for_handle(handle, POLLOUT, ending_on_signal ? 0 : -1);
        if (ending_on_signal && ready == 0) break;
        const long written = write_once(pending, mode);
        mode = WriteMode::without_blocking;
        if (written > 0) {
            pending.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (ending_on_signal) break;
            // Ready, yet nothing taken: a device that cannot tell when it
            // takes bytes gets the next write blocking, which a stop signal
            // breaks into. A shared handle left non-blocking by whoever
            // started us stays so; the wait holds until it takes bytes.
            if (ready != 0) mode = WriteMode::blocking;
        } else {
            break;
        }
    }
    pending.clear();
}

}  // namespace wendrak
