#include "platform/output_drain.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

namespace wendrak {

namespace {

enum class WriteMode { without_blocking, blocking };

// The handle is shared with whoever started the run (the shell, the other
// programs of a pipeline), so it is made non-blocking for this one write
// only. The waiting is done in wait_for_handle, where the stop signals get
// in: a write that blocked would hold them off for as long as nobody reads.
ssize_t write_once(int fd, const std::string& bytes, WriteMode mode) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool switched = mode == WriteMode::without_blocking && flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                          ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int write_error = errno;
    if (switched) ::fcntl(fd, F_SETFL, flags);
    errno = write_error;
    return written;
}

}  // namespace

void drain_output(int fd, std::string& pending) {
    // Once the run ends on a stop signal, nobody may read the output any
    // more (a pipe nobody drains, a terminal that is gone): what it does not
    // take at once is dropped rather than waited for.
    const bool ending_on_signal = pending_stop_signal() != 0;
    WriteMode mode = WriteMode::without_blocking;
    while (!pending.empty()) {
        const short ready = wait_for_handle(fd, POLLOUT, ending_on_signal ? 0 : -1);
        if (ending_on_signal && ready == 0) break;
        const ssize_t written = write_once(fd, pending, mode);
        mode = WriteMode::without_blocking;
        if (written > 0) {
            pending.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (ending_on_signal) break;
            // Ready, yet nothing taken: a device that cannot tell when it
            // takes bytes (a parallel printer) gets the next write blocking,
            // which a stop signal breaks into. A handle left non-blocking by
            // whoever started us stays so; the wait holds until it takes bytes.
            if (ready != 0) mode = WriteMode::blocking;
        } else {
            break;
        }
    }
    pending.clear();
}

}  // namespace wendrak
