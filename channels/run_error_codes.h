/*
 * Names the run-time error numbers of the channel operations, so that code can raise
 * err::device_io_error instead of a bare 57.
 */
#pragma once

#include "runtime/run_error.h"

namespace wendrak::err {

/// The run-time errors that the channel operations raise.
inline constexpr ErrorCode illegal_function_call = 5;
inline constexpr ErrorCode out_of_memory = 7;
inline constexpr ErrorCode out_of_string_space = 14;
inline constexpr ErrorCode device_timeout = 24;
// A printer port's EIO ends here when its status shows neither missing paper nor an off-line
// printer, or cannot be had.
inline constexpr ErrorCode device_fault = 25;
inline constexpr ErrorCode out_of_paper = 27;
inline constexpr ErrorCode bad_file_name_or_number = 52;
inline constexpr ErrorCode file_not_found = 53;
inline constexpr ErrorCode bad_file_mode = 54;
inline constexpr ErrorCode file_already_open = 55;
// Also the fallback for the printer connection: a failed status that carries no device failure is
// raised as this code.
inline constexpr ErrorCode device_io_error = 57;
inline constexpr ErrorCode disk_full = 61;
inline constexpr ErrorCode input_past_end = 62;
inline constexpr ErrorCode bad_record_number = 63;
inline constexpr ErrorCode bad_file_name = 64;
inline constexpr ErrorCode too_many_files = 67;
inline constexpr ErrorCode device_unavailable = 68;
inline constexpr ErrorCode permission_denied = 70;
inline constexpr ErrorCode disk_not_ready = 71;
inline constexpr ErrorCode disk_media_error = 72;
inline constexpr ErrorCode advanced_feature_unavailable = 73;
inline constexpr ErrorCode path_file_access_error = 75;
inline constexpr ErrorCode path_not_found = 76;

}  // namespace wendrak::err
