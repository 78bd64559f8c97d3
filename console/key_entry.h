#pragma once

#include <cstdint>

namespace wendrak {

/// One entry of the keyboard buffer, as the PC keyboard handler stores a
/// pressed key: its character code (0 for an extended key) and scan code.
struct KeyEntry {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

/// The scan code given to keys that a PC keyboard reports without a
/// character code and that have no extended-key result (Ctrl-Up, Alt-Enter,
/// F13): polling takes such an entry and gives nothing for it.
inline constexpr std::uint8_t kUnlistedScan = 0xFF;

}  // namespace wendrak
