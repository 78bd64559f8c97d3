#pragma once

#include <source_location>
#include <string_view>

namespace wendrak {

/// The connection to the first parallel printer. It is opened by the first
/// byte sent to it and closed by close_all; it is not a channel.
struct Printer {
    bool open = false;
    int column = 0;  ///< printer column, 0..80
};

/// Closes the printer connection if printer output opened it; sends nothing.
void close_printer(Printer& printer);

}  // namespace wendrak
