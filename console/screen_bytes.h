#pragma once

#include <string_view>

#include "console/screen.h"

namespace wendrak {

/// Applies the byte rules to one byte: on the console glyph, control
/// function, wrap and scroll; redirected, the byte-stream rules.
void apply_screen_byte(Screen& screen, unsigned char byte);
/// Applies the byte rules to every byte of a text, drawing a run that fits
/// on the cursor's row in one piece.
void apply_screen_text(Screen& screen, std::string_view text);
/// Applies bytes as the console's own output shows them, the error
/// report's way: CR returns to column 1, LF is a line advance and every
/// other byte follows the byte rules, so that a text wider than the screen
/// wraps and what follows starts below it. Redirected, the bytes go to the
/// stream as they are, and the stream's column follows them.
void apply_direct_text(Screen& screen, std::string_view text);
/// Column 1 of the next row; on the last row of the text window, or below
/// it, the text window scrolls instead.
void line_advance(Screen& screen);

}  // namespace wendrak
