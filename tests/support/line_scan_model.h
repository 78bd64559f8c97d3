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

/// The copy_plain_run rule, one byte at a time: each line read as text is
/// read (a NUL left out, an LF and a CR right after an LF kept, the first
/// other CR ending it) and ended by CR LF, none longer than longest before
/// its CR, and printed; a marked one written as its replacement, when its
/// bytes are plain; all within the room.
inline PlainLinesCopy model_plain_lines(const std::string& text, std::size_t longest, std::size_t room,
                                        const MarkedLines& marked) {
    PlainLinesCopy copy{0, ""};
    for (;;) {
        const std::size_t line = copy.taken;
        std::string read;
        bool plain = true;
        bool after_lf = false;
        std::size_t end = line;
        for (; end < text.size() && !(text[end] == '\r' && !after_lf); ++end) {
            const char c = text[end];
            if (c == '\x1A') return copy;
            if (c == '\n' || c == '\0' || c == '\r') plain = false;
            after_lf = c == '\n';
            if (c != '\0') read += c;
        }
        if (text.compare(end, 2, "\r\n") != 0 || end - line > longest) return copy;
        const bool is_marked = read.starts_with(marked.prefix);
        if (is_marked && (!plain || !marked.replacement)) return copy;
        const std::string bytes = is_marked ? std::string(*marked.replacement) : read + "\r\n";
        if (copy.written.size() + bytes.size() > room) return copy;
        copy.written += bytes;
        copy.taken = end + 2;
    }
}

}  // namespace wendrak::test_support
