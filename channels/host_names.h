#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace wendrak {

/// The host file a full path stands for. Each component takes the host entry
/// whose name matches it ignoring the case of a-z; of several, the one spelled
/// as the user typed it, then the upper-case one. A component with no entry
/// is spelled as typed when that matches, else in lower case (so a file that
/// must be created gets that name). Empty for a drive that does not exist.
std::optional<std::string> host_path_of(FileSystem& host, std::string_view full_path,
                                        const std::vector<std::string>& typed_names);

}  // namespace wendrak
