#pragma once

#include <string>

namespace wendrak {

/// Appends a Unicode code point to a byte string in UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace wendrak
