#include "platform/files/standard_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace wendrak {

void open_missing_standard_handles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower numbers are taken by now, so the null device gets this
        // one, which stays open for the whole run.
        Descriptor opened{::open("/dev/null", O_RDWR)};
        if (opened.get() == fd) static_cast<void>(opened.release());
        else if (opened) ::dup2(opened.get(), fd);
    }
}

}  // namespace wendrak
