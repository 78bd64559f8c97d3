#include "channels/file_names.h"

#include <algorithm>
#include <array>

#include "runtime/run_error_codes.h"
#include "platform/files/dos_names.h"

namespace wendrak {

namespace {

constexpr std::array<std::string_view, 9> kDeviceWords = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

unsigned char upper(unsigned char byte) { return static_cast<unsigned char>(dos_upper(static_cast<char>(byte))); }

bool is_separator(unsigned char byte) { return is_path_separator(static_cast<char>(byte)); }

bool is_refused(unsigned char byte) {
    if (byte < 0x20) return true;
    switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
        return true;
    default:
        return false;
    }
}

bool is_wildcard(unsigned char byte) { return byte == '*' || byte == '?'; }

// A name reaches the program as one argument of the command line, where a
// blank or a tab would have parted it into two: such a name names nothing.
// A zero byte ends the name.
bool holds_argument_separator(std::string_view name) {
    return name.substr(0, name.find('\0')).find_first_of(" \t") != std::string_view::npos;
}

// The path as it is built, and where its current component begins.
struct PathBuilder {
    std::string path;
    std::size_t root = 0;            // index just past the drive's first separator
    std::size_t component_start = 0;
    int dots = 0;                    // leading dots of the component (1 ".", 2 "..")
    std::size_t name_length = 0;
    bool in_extension = false;
    std::size_t extension_length = 0;
    // Where the part built from the name begins: ".." may cut back into the
    // working directory's part, whose own bytes are taken as they are.
    std::size_t name_start = 0;

    void start_component() {
        component_start = path.size();
        dots = 0;
        name_length = 0;
        in_extension = false;
        extension_length = 0;
    }

    void append(unsigned char byte) {
        path.push_back(static_cast<char>(byte));
        if (path.size() > kFullPathLimit) raise_error(err::bad_file_name);
    }

    // A byte that is dropped has been taken into the path first, so it
    // counts toward the length while it is there.
    void pass_through(unsigned char byte) {
        append(byte);
        path.pop_back();
    }

    // Whether the component that ends is followed by the separator just added.
    enum class ComponentEnd { at_separator, at_path_end };

    // Ends the component before the separator at the path's end; "." and
    // ".." go away with their separators.
    void end_component(ComponentEnd at) {
        const std::size_t end = at == ComponentEnd::at_separator ? path.size() - 1 : path.size();
        const std::size_t length = end - component_start;
        if (length == 1 && dots == 1) {
            path.resize(component_start);
        } else if (length == 2 && dots == 2) {
            path.resize(component_start);
            // Pass over the separators before "..", then drop the component before them.
            std::size_t cut = path.size();
            while (cut > root && is_separator(static_cast<unsigned char>(path[cut - 1]))) --cut;
            if (cut <= root) raise_error(err::bad_file_name);
            while (cut > root && !is_separator(static_cast<unsigned char>(path[cut - 1]))) --cut;
            path.resize(cut);
            name_start = std::min(name_start, cut);
        }
        start_component();
    }

    void take(unsigned char byte) {
        if (is_separator(byte)) {
            append(byte);
            end_component(ComponentEnd::at_separator);
            return;
        }
        const bool at_start = path.size() == component_start;
        if (byte == '.') {
            if (at_start || dots > 0) {
                if (dots == 2) raise_error(err::bad_file_name);
                ++dots;
                append(byte);
                return;
            }
            if (in_extension) raise_error(err::bad_file_name);
            in_extension = true;
            append(byte);
            return;
        }
        if (dots > 0) raise_error(err::bad_file_name);
        if (is_refused(byte)) raise_error(err::bad_file_name);
        if (in_extension) {
            // Bytes beyond the third of an extension are dropped, though
            // each still counts toward the path's length as it passes; a
            // wildcard is taken into the path all the same, to refuse it there.
            if (extension_length >= 3 && !is_wildcard(byte)) {
                pass_through(byte);
                return;
            }
            ++extension_length;
            append(byte);
            return;
        }
        if (name_length == 8) {
            // A ninth name byte starts the extension behind a "." of our own.
            append('.');
            in_extension = true;
            extension_length = 1;
            append(byte);
            return;
        }
        ++name_length;
        append(byte);
    }
};

}  // namespace

DeviceKind device_of_name(std::string_view name) {
    if (name.size() < 5 || name[4] != ':' || holds_argument_separator(name)) return DeviceKind::disk;
    std::array<char, 4> word{};
    for (std::size_t i = 0; i < 4; ++i) word[i] = static_cast<char>(upper(static_cast<unsigned char>(name[i])));
    for (std::size_t i = 0; i < kDeviceWords.size(); ++i) {
        if (std::string_view(word.data(), 4) == kDeviceWords[i]) {
            return static_cast<DeviceKind>(-static_cast<int>(i) - 1);
        }
    }
    return DeviceKind::disk;
}

namespace {

// Whether the path keeps the letters it is built from.
enum class Letters { upper_case, as_given };

std::string full_path_of(FileSystem& host, std::string_view name, Letters letters) {
    const auto letter = [letters](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return letters == Letters::upper_case ? upper(byte) : byte;
    };
    if (holds_argument_separator(name)) raise_error(err::bad_file_name);
    PathBuilder builder;
    std::string_view rest = name;
    char drive = 0;
    if (name.size() >= 2 && name[1] == ':') {
        drive = static_cast<char>(upper(static_cast<unsigned char>(name[0])));
        rest = name.substr(2);
    } else {
        drive = host.current_drive();
    }
    builder.path.push_back(drive);
    builder.path.push_back(':');
    builder.root = builder.path.size() + 1;
    if (rest.empty() || !is_separator(static_cast<unsigned char>(rest.front()))) {
        const HostResult<std::string> directory = host.current_directory(drive);
        if (!directory.status.ok()) raise_error(err::device_unavailable);
        builder.path.push_back('\\');
        for (const char c : directory.value) builder.path.push_back(static_cast<char>(letter(c)));
        if (!directory.value.empty() && directory.value.back() != '\\') builder.path.push_back('\\');
        // A working directory deeper than a full path can hold is a bad name.
        if (builder.path.size() > kFullPathLimit) raise_error(err::bad_file_name);
    } else {
        // The root separator is the name's own, kept as it was written.
        builder.path.push_back(rest.front());
        rest.remove_prefix(1);
        if (builder.path.size() > kFullPathLimit) raise_error(err::bad_file_name);
    }
    builder.start_component();
    builder.name_start = builder.path.size();
    // The case of a letter decides nothing below, so both spellings of a
    // name come out with the same components.
    for (const char c : rest) {
        if (c == '\0') break;
        builder.take(letter(c));
    }
    builder.end_component(PathBuilder::ComponentEnd::at_path_end);
    // A wildcard refuses the path it is in once the path is complete; one in
    // a component that ".." took away again is gone with it.
    if (builder.path.find_first_of("*?", builder.name_start) != std::string::npos) raise_error(err::bad_file_name);
    return builder.path;
}

}  // namespace

std::string build_full_path(FileSystem& host, std::string_view name) {
    return full_path_of(host, name, Letters::upper_case);
}

std::string spell_full_path(FileSystem& host, std::string_view typed_name) {
    return full_path_of(host, typed_name, Letters::as_given);
}

}  // namespace wendrak
