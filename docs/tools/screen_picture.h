#pragma once

#include <string>
#include <string_view>

#include "tests/support/vterm_screen.h"

namespace wendrak::pictures {

/// The terminal's cells as an SVG image: light grey on black, each cell's
/// glyph in a monospace font on a fixed grid. Only the normal rendition is
/// drawn, which is all the program's screens use; a cell with another one
/// is refused.
std::string screen_picture_svg(const test_support::VtermScreen& screen, std::string_view title);

}  // namespace wendrak::pictures
