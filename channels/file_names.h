#pragma once

#include <string>
#include <string_view>

#include "channels/channel_record.h"
#include "platform/files/file_system.h"

namespace wendrak {

/// The longest full path, without its terminating zero byte.
inline constexpr std::size_t kFullPathLimit = 128;

/// The device a name names (KYBD: ... PIPE:), or DeviceKind::disk for a file
/// name; a name holding a blank or a tab is never a device name.
DeviceKind device_of_name(std::string_view name);

/// The normalised upper-case full path of a disk-file name, with drive and
/// directory. Raises 64 for a bad name (one holding a blank or a tab among
/// them, before anything else) and 68 for a drive without a current directory.
std::string build_full_path(FileSystem& host, std::string_view name);

/// The full path of a name as build_full_path builds it, but with every
/// letter as it came: the current directory's as the host spells it, the
/// rest as typed. Raises what build_full_path raises.
std::string spell_full_path(FileSystem& host, std::string_view typed_name);

}  // namespace wendrak
