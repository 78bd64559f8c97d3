/*
 * Takes the size from one ioctl; failure, no columns or under two rows yield the default.
 */
#include "platform/terminal_size.h"

#include <sys/ioctl.h>

namespace wendrak {

DisplaySize terminal_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 1 || size.ws_row < 2) return DisplaySize{};
    return DisplaySize{size.ws_col, size.ws_row};
}

}  // namespace wendrak
