/*
 * Finds the host file for a DOS name by walking down from the drive's root. The name gets its
 * typed letter case back, is completed to a full path and cut into components, and each component
 * is then looked up in a listing of the directory reached so far. Nothing is kept between calls.
 */
#include "channels/host_names.h"

#include <algorithm>

#include "channels/file_names.h"
#include "platform/files/dos_names.h"

namespace wendrak {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return dos_upper(x) == dos_upper(y);
           });
}

std::string upper_case(std::string_view text) {
    std::string raised(text);
    std::transform(raised.begin(), raised.end(), raised.begin(), dos_upper);
    return raised;
}

// The name as the user typed it, before the command line upper-cased it.
std::string typed_spelling(std::string_view name, const std::vector<std::string>& typed_names) {
    for (const std::string& typed : typed_names) {
        // Only the typed side is raised, so name must already be upper case to match: typed
        // "Data.Txt" answers for "DATA.TXT".
        if (upper_case(typed) == name) return typed;
    }
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), dos_lower);
    return lowered;
}

// Empty parts are dropped, so separators at the front, at the end or in a row add no component:
// "\A\\B\" gives "A" and "B".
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

std::optional<std::string> existing_entry(FileSystem& host, const std::string& directory,
                                          const std::string& spelled) {
    HostResult<std::vector<std::string>> listing = host.list_directory(directory);
    // A directory that cannot be listed counts as one without a match; no error is raised here.
    if (!listing.status.ok()) return std::nullopt;
    std::vector<std::string> matches;
    for (std::string& entry : listing.value) {
        if (same_ignoring_case(entry, spelled)) matches.push_back(std::move(entry));
    }
    if (matches.empty()) return std::nullopt;
    for (const std::string& preferred : {spelled, upper_case(spelled)}) {
        if (std::find(matches.begin(), matches.end(), preferred) != matches.end()) return preferred;
    }
    // Byte order makes the choice independent of the listing order: for "ab", "Ab" wins over "aB".
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::optional<std::string> host_path_of(FileSystem& host, std::string_view name,
                                        const std::vector<std::string>& typed_names) {
    const std::string spelled_path = spell_full_path(host, typed_spelling(name, typed_names));
    // A path that ends in a separator leaves its file's own name empty.
    if (is_path_separator(spelled_path.back())) return std::nullopt;
    const std::optional<std::string> root = host.drive_root(spelled_path[0]);
    if (!root) return std::nullopt;
    std::string path = *root;
    // The drive letter and its colon are skipped. The path grows by the entry chosen, so the next
    // listing looks inside the directory really found.
    for (std::string component : components_of(std::string_view(spelled_path).substr(2))) {
        // "NAME." is the name without an extension.
        if (component.size() > 1 && component.back() == '.') component.pop_back();
        if (path.empty() || path.back() != '/') path.push_back('/');
        const std::optional<std::string> entry = existing_entry(host, path, component);
        path += entry ? *entry : component;
    }
    return path;
}

}  // namespace wendrak
