#pragma once

#include <termkey.h>

#include <optional>

#include "console/key_entry.h"

namespace wendrak {

/// The keyboard-buffer entry that a PC keyboard would have stored for a key
/// that the terminal reported, or nothing when the report is no key press
/// (a cursor position report, a mouse event, an unknown control sequence).
std::optional<KeyEntry> key_entry_of(const TermKeyKey& key);

}  // namespace wendrak
