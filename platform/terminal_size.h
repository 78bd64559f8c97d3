#pragma once

#include <optional>

#include "platform/display.h"

namespace wendrak {

/// The size of the terminal on a file descriptor; 80 x 25 when the terminal
/// cannot tell or is too small to hold a text window and a bottom row.
DisplaySize terminal_size(int fd);

/// The size the terminal on a file descriptor has now, however small; none
/// when it cannot tell.
std::optional<DisplaySize> current_terminal_size(int fd);

}  // namespace wendrak
