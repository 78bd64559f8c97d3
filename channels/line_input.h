#pragma once

#include <source_location>
#include <string>

#include "channels/channel_table.h"

namespace wendrak {

/// A line of text without its line end.
using TextLine = std::string;

/// The longest line read_line delivers.
inline constexpr std::size_t kLongestInputLine = 32766;

/// True when the channel has no further line to give. Consumes no byte.
bool at_end(ChannelTable& table, int channel, std::source_location where = std::source_location::current());

/// The next line of the channel under DOS text conventions, without its line end.
TextLine read_line(ChannelTable& table, int channel, std::source_location where = std::source_location::current());

/// read_line into a line the caller keeps, so that a reading loop reuses
/// its storage instead of making a new string for every line.
void read_line_into(ChannelTable& table, int channel, TextLine& line,
                    std::source_location where = std::source_location::current());

}  // namespace wendrak
