#pragma once

#include <cstddef>
#include <string_view>

namespace wendrak {

/// What a terminal or a pipe that a wait found ready for writing takes
/// without making the write wait: a pipe has a page free, a terminal this
/// much room at least.
inline constexpr std::size_t kScreenBytesTakenAtOnce = 256;

/// What gives a taken-over terminal back to the shell: the whole screen
/// scrolling (the cursor kept where it is, since setting the region homes it
/// on some terminals), autowrap on, the normal rendition, the cursor shown.
inline constexpr std::string_view kTerminalGiveBack = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m" "\x1b[?25h";

}  // namespace wendrak
