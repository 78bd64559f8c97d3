#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.h"

namespace wendrak {

/// The host file a disk-file name stands for. Each component of its full
/// path is spelled as it came: from the host's working directory, or from the
/// name as the user typed it (the first of typed_names that upper-cases to the
/// name; lower case when none does). A component takes the host entry of that
/// spelling, else the upper-case one, else the first by name of those that
/// match ignoring the case of a to z; with no entry it keeps its spelling (so
/// a file that must be created gets it). Empty when the path names no host
/// file: a drive that does not exist, or an empty last component (the name
/// ends in "\" or "/"). Raises what build_full_path raises for the name.
std::optional<std::string> host_path_of(FileSystem& host, std::string_view name,
                                        const std::vector<std::string>& typed_names);

}  // namespace wendrak
