#pragma once

#include <cstdint>
#include <optional>

namespace wendrak {

/// Reads one byte from the handle, waiting until it comes. Nothing when the
/// input has ended or can no longer be read.
std::optional<std::uint8_t> read_input_byte(int fd);

}  // namespace wendrak
