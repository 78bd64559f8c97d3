#pragma once

#include "platform/host_status.h"

namespace wendrak {

/// The host call that failed; some host failures mean different things by call.
enum class HostCall { open, create, read, write, close, seek, device, directory, lock };

/// DOS error codes that the host's failures become.
namespace dos {
inline constexpr std::uint8_t file_not_found = 2;
inline constexpr std::uint8_t path_not_found = 3;
inline constexpr std::uint8_t too_many_open_files = 4;
inline constexpr std::uint8_t access_denied = 5;
inline constexpr std::uint8_t invalid_handle = 6;
inline constexpr std::uint8_t insufficient_memory = 8;
inline constexpr std::uint8_t invalid_drive = 15;
inline constexpr std::uint8_t seek_error = 25;
inline constexpr std::uint8_t general_failure = 31;
inline constexpr std::uint8_t sharing_violation = 0x20;
inline constexpr std::uint8_t lock_violation = 0x21;
inline constexpr std::uint8_t cannot_make_entry = 0x52;
}  // namespace dos

/// Critical-error codes of device failures.
namespace critical {
inline constexpr std::uint8_t write_protected = 0;
inline constexpr std::uint8_t unknown_unit = 1;
inline constexpr std::uint8_t not_ready = 2;
inline constexpr std::uint8_t unknown_media = 7;
inline constexpr std::uint8_t out_of_paper = 9;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical

/// The status of a call that failed with a DOS error code; its extended
/// error is the code itself unless given.
HostStatus dos_error_status(std::uint8_t code);
HostStatus dos_error_status(std::uint8_t code, std::uint8_t extended);

/// The status of a call that a device failure stopped.
HostStatus device_failure_status(const DeviceFailure& failure);

/// What a host errno from the given call is in DOS terms: an error code with
/// its extended error, a device failure, or (for writes) a medium that is full.
HostStatus host_status_of(int errno_value, HostCall call);

}  // namespace wendrak
