#include "app/command_line.h"

namespace wendrak {

namespace {

bool is_separator(char byte) { return byte == ' ' || byte == '\t'; }

}  // namespace

std::string command_tail(std::string_view host_tail) {
    std::size_t at = 0;
    // Only blanks are skipped: a leading tab is part of the tail.
    while (at < host_tail.size() && host_tail[at] == ' ') ++at;
    std::string tail;
    for (; at < host_tail.size(); ++at) {
        char byte = host_tail[at];
        if (byte == '\r' || byte == '\0') break;
        // Bytes 80h and up are the console's accented letters and keep their case.
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 0x20);
        tail += byte;
    }
    return tail;
}

ArgumentList split_command_line(std::string_view host_tail, int maximum_count) {
    ArgumentList list;
    bool inside_argument = false;
    const std::string tail = command_tail(host_tail);
    for (const char byte : tail) {
        if (is_separator(byte)) {
            inside_argument = false;
            continue;
        }
        if (!inside_argument) {
            if (list.count == maximum_count) return list;
            ++list.count;
            inside_argument = true;
        }
        list.strings[static_cast<std::size_t>(list.count - 1)] += byte;
    }
    return list;
}

}  // namespace wendrak
