#include "channels/host_names.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace wendrak {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return dos_upper(x) == dos_upper(y);
           });
}

std::vector<std::string> components_of(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (is_path_separator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The spellings the user and the host gave: every component of the typed
// names (drive letters left off) and of the working directory.
std::vector<std::string> known_spellings(FileSystem& host, const std::vector<std::string>& typed_names) {
    std::vector<std::string> spellings;
    for (const std::string& name : typed_names) {
        std::string_view rest = name;
        if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
        for (std::string& part : components_of(rest)) spellings.push_back(std::move(part));
    }
    for (std::string& part : components_of(host.working_directory())) spellings.push_back(std::move(part));
    return spellings;
}

std::string name_for_new_entry(const std::string& component, const std::vector<std::string>& spellings) {
    for (const std::string& spelling : spellings) {
        if (same_ignoring_case(spelling, component)) return spelling;
    }
    std::string lowered = component;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), dos_lower);
    return lowered;
}

std::optional<std::string> existing_entry(FileSystem& host, const std::string& directory,
                                          const std::string& component,
                                          const std::vector<std::string>& spellings) {
    HostResult<std::vector<std::string>> listing = host.list_directory(directory);
    if (!listing.status.ok()) return std::nullopt;
    std::vector<std::string> matches;
    for (std::string& entry : listing.value) {
        if (same_ignoring_case(entry, component)) matches.push_back(std::move(entry));
    }
    if (matches.empty()) return std::nullopt;
    for (const std::string& spelling : spellings) {
        if (std::find(matches.begin(), matches.end(), spelling) != matches.end()) return spelling;
    }
    if (std::find(matches.begin(), matches.end(), component) != matches.end()) return component;
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::optional<std::string> host_path_of(FileSystem& host, std::string_view full_path,
                                        const std::vector<std::string>& typed_names) {
    if (full_path.size() < 2 || full_path[1] != ':') return std::nullopt;
    const std::optional<std::string> root = host.drive_root(full_path[0]);
    if (!root) return std::nullopt;
    const std::vector<std::string> spellings = known_spellings(host, typed_names);
    std::string path = *root;
    for (std::string component : components_of(full_path.substr(2))) {
        // "NAME." is the name without an extension.
        if (component.size() > 1 && component.back() == '.') component.pop_back();
        if (path.empty() || path.back() != '/') path.push_back('/');
        const std::optional<std::string> entry = existing_entry(host, path, component, spellings);
        path += entry ? *entry : name_for_new_entry(component, spellings);
    }
    return path;
}

}  // namespace wendrak
