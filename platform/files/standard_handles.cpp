#include "platform/files/standard_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace wendrak {

void open_missing_standard_handles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower numbers are taken by now, so the null device gets this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace wendrak
