#pragma once

#include <optional>

#include "platform/terminal/display.h"

namespace wendrak {

/// The largest screen the program keeps, whatever the terminal reports, so
/// that its copy of the cells stays small: a larger terminal shows it in its
/// top left corner, row 1,000 the bottom row, and the rest stays undrawn.
inline constexpr DisplaySize kLargestScreen{1000, 1000};

/// The size of the terminal on a file descriptor, at most kLargestScreen;
/// 80 x 25 when the terminal cannot tell or is too small to hold a text
/// window and a bottom row.
DisplaySize terminal_size(int fd);

/// The size the terminal on a file descriptor has now, however small; none
/// when it cannot tell.
std::optional<DisplaySize> current_terminal_size(int fd);

}  // namespace wendrak
