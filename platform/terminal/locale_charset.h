#pragma once

#include "platform/terminal/cp437_glyphs.h"

namespace wendrak {

/// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
/// without changing the program's own locale: UTF-8 or ASCII.
GlyphCharset locale_glyph_charset();

}  // namespace wendrak
