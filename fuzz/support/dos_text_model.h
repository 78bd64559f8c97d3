#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wendrak::fuzzing {

/// How the file of a text channel is stored on the host.
enum class TextSource { disk_file, character_device };

/// The lines of a text file as DOS reads them, and whether the read after
/// the last of them fails with the line limit instead.
struct DosText {
    std::vector<std::string> lines;
    bool too_long = false;
};

/// The line rules, written from their description: the text of a disk file
/// ends at its first 1Ah; a CR ends a line unless it follows an LF, and an
/// LF right after that CR belongs to the line end; every NUL is dropped; a
/// line that passes 32,766 bytes is refused.
inline DosText dos_lines(const std::string& file, TextSource source) {
    const std::string text = source == TextSource::disk_file ? file.substr(0, file.find('\x1a')) : file;
    DosText result;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string line;
        char previous = 0;  // the last byte stored, NUL skipped as if never there
        bool stored_previous = false;
        while (at < text.size()) {
            const char byte = text[at++];
            if (byte == '\r' && !(stored_previous && previous == '\n')) {
                if (at < text.size() && text[at] == '\n') ++at;
                break;
            }
            if (byte == '\0') {
                stored_previous = false;
                continue;
            }
            line += byte;
            previous = byte;
            stored_previous = true;
            if (line.size() > 32766) {
                result.too_long = true;
                return result;
            }
        }
        result.lines.push_back(line);
    }
    return result;
}

}  // namespace wendrak::fuzzing
