#pragma once

#include <source_location>
#include <string_view>

#include "channels/channel_table.h"

namespace wendrak {

/// Writes the text and its line end to an open channel.
void print_line(ChannelTable& table, int channel, std::string_view text,
                std::source_location where = std::source_location::current());

}  // namespace wendrak
