// File names against a model of the full-path rules: a name and a working
// directory from the fuzzer give the full path, or error 64 "Bad file
// name" (at once for a name holding a blank or a tab), or error 68 "Device unavailable", exactly as the model builds it
// component by component. The spelled path is the same path with the
// letters as they came, and the host file lookup fails as the full path does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_test_support.h"
#include "channels/file_names.h"
#include "channels/host_names.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "runtime/run_error_codes.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// The full path, or the error that refuses the name.
struct FullPath {
    std::string path;
    ErrorCode error = 0;
};

char raised(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string raised(std::string text) {
    for (char& c : text) c = raised(c);
    return text;
}

bool separates(char c) { return c == '\\' || c == '/'; }

bool refused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

bool is_wildcard(char c) { return c == '*' || c == '?'; }

// A blank or a tab before the name's zero byte, which one argument never holds.
bool holds_blank_or_tab(const std::string& name) {
    return name.substr(0, name.find('\0')).find_first_of(" \t") != std::string::npos;
}

// One component of the path: its bytes, the separator written after it
// (none for the last), and whether it came from the name rather than from
// the working directory.
struct Component {
    std::string text;
    std::optional<char> separator;
    bool from_name = true;
};

struct PathModel {
    std::string start;  // drive, colon, root separator
    std::vector<Component> components;

    std::size_t length() const {
        std::size_t total = start.size();
        for (const Component& c : components) total += c.text.size() + (c.separator ? 1 : 0);
        return total;
    }
    std::string text() const {
        std::string path = start;
        for (const Component& c : components) {
            path += c.text;
            if (c.separator) path += *c.separator;
        }
        return path;
    }
};

// A name component in its 8.3 form, and the longest it grew while written:
// a dropped extension byte is counted as it passes, then taken away.
struct EightThree {
    std::string text;
    std::size_t longest = 0;
};

// A component's 8.3 form, or nothing when it is refused.
std::optional<EightThree> eight_three(const std::string& component) {
    std::string name;
    std::string extension;
    bool in_extension = false;
    std::size_t longest = 0;
    for (const char c : component) {
        if (c == '.') {
            if (in_extension) return std::nullopt;
            in_extension = true;
        } else if (refused(c)) {
            return std::nullopt;
        } else if (in_extension) {
            // An extension keeps three bytes; a wildcard is taken into the path all the same.
            if (extension.size() < 3 || is_wildcard(c)) {
                extension += c;
            } else {
                longest = std::max(longest, name.size() + 1 + extension.size() + 1);
            }
        } else if (name.size() == 8) {
            in_extension = true;  // the ninth byte starts the extension
            extension += c;
        } else {
            name += c;
        }
    }
    EightThree result{in_extension ? name + "." + extension : name, 0};
    result.longest = std::max(longest, result.text.size());
    return result;
}

FullPath model_full_path(const std::string& name, const std::string& working_dir) {
    if (holds_blank_or_tab(name)) return {{}, err::bad_file_name};
    std::string rest = name;
    char drive = 'C';
    if (name.size() >= 2 && name[1] == ':') {
        drive = raised(name[0]);
        rest = name.substr(2);
    }
    rest = rest.substr(0, rest.find('\0'));
    PathModel path{std::string{drive, ':'}, {}};
    if (rest.empty() || !separates(rest[0])) {
        if (drive != 'C') return {{}, err::device_unavailable};
        path.start += '\\';
        // The working directory's components, as the host's own "\"-separated path.
        std::string directory;
        for (const char c : working_dir.substr(1)) directory += c == '/' ? '\\' : raised(c);
        if (!directory.empty() && directory.back() != '\\') directory += '\\';
        std::size_t from = 0;
        for (std::size_t at; (at = directory.find('\\', from)) != std::string::npos; from = at + 1) {
            path.components.push_back({directory.substr(from, at - from), '\\', false});
        }
        if (path.length() > kFullPathLimit) return {{}, err::bad_file_name};
    } else {
        path.start += rest[0];
        rest.erase(0, 1);
    }

    std::size_t from = 0;
    for (;;) {
        const std::size_t at = std::find_if(rest.begin() + static_cast<long>(from), rest.end(), separates) - rest.begin();
        const std::string component = raised(rest.substr(from, at - from));
        const std::optional<char> separator = at < rest.size() ? std::optional<char>(rest[at]) : std::nullopt;
        if (component.empty() && !separator) break;
        const std::size_t added = separator ? 1 : 0;
        if (component == "." || component == "..") {
            // Counted while it is written, then resolved.
            if (path.length() + component.size() + added > kFullPathLimit) return {{}, err::bad_file_name};
            if (component == "..") {
                while (!path.components.empty() && path.components.back().text.empty()) path.components.pop_back();
                if (path.components.empty()) return {{}, err::bad_file_name};
                path.components.pop_back();
            }
        } else {
            if (!component.empty() && component[0] == '.') return {{}, err::bad_file_name};
            const std::optional<EightThree> written = eight_three(component);
            if (!written || path.length() + written->text.size() + added > kFullPathLimit ||
                path.length() + written->longest > kFullPathLimit) {
                return {{}, err::bad_file_name};
            }
            path.components.push_back({written->text, separator, true});
        }
        if (!separator) break;
        from = at + 1;
    }
    for (const Component& c : path.components) {
        if (c.from_name && std::any_of(c.text.begin(), c.text.end(), is_wildcard)) return {{}, err::bad_file_name};
    }
    return {path.text(), 0};
}

FullPath code_full_path(FileSystem& host, const std::string& name, std::string (*build)(FileSystem&, std::string_view)) {
    FullPath result;
    result.error = test_support::error_of([&] { result.path = build(host, name); });
    return result;
}

DeviceKind model_device(const std::string& name) {
    static const std::string_view words[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
    if (name.size() < 5 || name[4] != ':' || holds_blank_or_tab(name)) return DeviceKind::disk;
    const std::string word = raised(name.substr(0, 4));
    for (int i = 0; i < 9; ++i) {
        if (word == words[i]) return static_cast<DeviceKind>(-1 - i);
    }
    return DeviceKind::disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // A host path holds no NUL byte.
    std::string working_dir = "/" + input.counted_bytes();
    for (char& c : working_dir) {
        if (c == '\0') c = '_';
    }
    const std::string name = input.rest();
    if (name.empty()) return 0;  // the channel open refuses an empty name before it gets here

    test_support::FakeChannels channels;
    channels.host.working_dir = working_dir;
    expect_number(static_cast<long>(model_device(name)), static_cast<long>(device_of_name(name)), "device of name");

    const FullPath expected = model_full_path(name, working_dir);
    const FullPath built = code_full_path(channels.host, name, build_full_path);
    expect_number(expected.error, built.error, "error of build_full_path");
    expect_bytes(expected.path, built.path, "full path");
    if (built.error == 0) expect(built.path.size() <= kFullPathLimit, "full path within 128 bytes");

    // The spelling keeps the letters, and only the letters.
    const FullPath spelled = code_full_path(channels.host, name, spell_full_path);
    expect_number(built.error, spelled.error, "error of spell_full_path");
    expect_bytes(built.path, raised(spelled.path), "spelled path raised");

    std::optional<std::string> host_path;
    const ErrorCode lookup_error = test_support::error_of([&] { host_path = host_path_of(channels.host, raised(name), {name}); });
    expect_number(built.error, lookup_error, "error of host_path_of");
    if (host_path) expect(!host_path->empty() && host_path->front() == '/', "host path from the root");
    return 0;
}
