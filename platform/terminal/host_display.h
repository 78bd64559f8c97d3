#pragma once

#include <memory>

#include "platform/terminal/display.h"

namespace wendrak {

/// The display of this run: the terminal when standard output is one, with
/// its size and the locale's character set; otherwise the byte stream.
std::unique_ptr<Display> open_host_display();

}  // namespace wendrak
