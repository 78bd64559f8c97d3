#pragma once

#include <cstddef>
#include <string>

#include "channels/line_scan.h"

namespace wendrak::test_support {

/// What a copy of plain lines must take, and write, byte by byte.
struct PlainLinesCopy {
    std::size_t taken;
    std::string written;
    friend bool operator==(const PlainLinesCopy&, const PlainLinesCopy&) = default;
};

/// The copy_plain_run rule, one byte at a time: whole lines of ordinary
/// bytes ended by CR LF, none longer than longest; a marked one written as
/// its replacement; all within the room.
inline PlainLinesCopy model_plain_lines(const std::string& text, std::size_t longest, std::size_t room,
                                        const MarkedLines& marked) {
    const auto special = [](char c) { return c == '\r' || c == '\n' || c == '\0' || c == '\x1A'; };
    PlainLinesCopy copy{0, ""};
    for (;;) {
        const std::size_t line = copy.taken;
        const bool is_marked = text.compare(line, marked.prefix.size(), marked.prefix) == 0 &&
                               text.size() - line >= marked.prefix.size();
        std::size_t end = line + (is_marked ? marked.prefix.size() : 0);
        while (end < text.size() && !special(text[end])) ++end;
        if (text.compare(end, 2, "\r\n") != 0 || end - line > longest) return copy;
        const std::string bytes =
            is_marked ? std::string(marked.replacement.value_or("")) : text.substr(line, end + 2 - line);
        if ((is_marked && !marked.replacement) || copy.written.size() + bytes.size() > room) return copy;
        copy.written += bytes;
        copy.taken = end + 2;
    }
}

}  // namespace wendrak::test_support
