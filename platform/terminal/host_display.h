#pragma once

#include <memory>
#include <optional>

#include "platform/terminal/cp437_glyphs.h"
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

/// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
/// without changing the program's own locale: UTF-8 or ASCII.
GlyphCharset locale_glyph_charset();

/// The display of this run: the terminal when standard output is one, with
/// its size and the locale's character set; otherwise the byte stream.
std::unique_ptr<Display> open_host_display();

}  // namespace wendrak
