#pragma once

#include <string>
#include <string_view>

namespace wendrak {

/// a to z raised to A to Z; every other byte unchanged (no code page is assumed).
inline char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

/// A to Z lowered to a to z; every other byte unchanged.
inline char dos_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

/// "\" and "/" both separate the components of a path.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }

/// A host directory as the current directory of drive C: gives it: without
/// the leading "/", components separated by "\", each letter as the host
/// spells it (the full path upper-cases them, the host file keeps them).
inline std::string dos_directory_of(std::string_view host_directory) {
    if (!host_directory.empty() && host_directory.front() == '/') host_directory.remove_prefix(1);
    std::string directory;
    for (const char c : host_directory) directory.push_back(c == '/' ? '\\' : c);
    return directory;
}

}  // namespace wendrak
