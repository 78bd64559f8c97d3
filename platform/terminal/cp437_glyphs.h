#pragma once

#include <string>

namespace wendrak {

/// How the terminal takes characters: UTF-8, or plain ASCII.
enum class GlyphCharset { utf8, ascii };

/// The glyph the PC display shows for a byte (code page 437), as a Unicode
/// code point. Every byte has one, the control bytes included; 00h is blank.
char32_t cp437_glyph(unsigned char byte);

/// Appends a Unicode code point to a byte string in UTF-8.
void append_utf8(std::string& out, char32_t code);

/// Appends the glyph of a byte in the terminal's character set: UTF-8, or
/// '?' for a glyph outside ASCII.
void append_glyph(std::string& out, unsigned char byte, GlyphCharset charset);

}  // namespace wendrak
