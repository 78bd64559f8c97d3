/*
 * Reads a terminal's size by ioctl, either as reported or fitted to the screen's limits.
 */
#include "platform/terminal/terminal_size.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace wendrak {

DisplaySize terminal_size(int fd) {
    const std::optional<DisplaySize> size = current_terminal_size(fd);
    if (!size || size->height < 2) return DisplaySize{};
    // Each side is capped alone: 1200 x 50 becomes 1000 x 50.
    return DisplaySize{std::min(size->width, kLargestScreen.width), std::min(size->height, kLargestScreen.height)};
}

std::optional<DisplaySize> current_terminal_size(int fd) {
    winsize size{};
    // The call can succeed yet report zeros.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 1 || size.ws_row < 1) return std::nullopt;
    return DisplaySize{size.ws_col, size.ws_row};
}

}  // namespace wendrak
