#pragma once

#include <array>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_record.h"
#include "channels/printer.h"
#include "platform/files/file_system.h"

namespace wendrak {

/// The open channels of the run, the host they live on, and the printer
/// connection (which is not a channel).
struct ChannelTable {
    FileSystem* file_system = nullptr;  ///< the host; set at start-up before the first open
    /// The host's blocks for the bulk copy; nullptr: every line goes line by line.
    BlockLender* block_lender = nullptr;
    std::array<std::unique_ptr<ChannelRecord>, 256> channels;  ///< index = channel number
    Printer printer;
    /// File names as the user typed them, before upper-casing: the host file
    /// of a name is looked up in the spelling the user gave that name.
    std::vector<std::string> typed_names;
};

/// The open channel under a number, or nullptr.
inline ChannelRecord* find_channel(ChannelTable& table, int number) {
    if (number < 1 || number > 255) return nullptr;
    return table.channels[static_cast<std::size_t>(number)].get();
}

/// The mode words of open_channel for the sequential modes.
inline constexpr int kModeInput = static_cast<int>(OpenMode::input);
inline constexpr int kModeOutput = static_cast<int>(OpenMode::output);
inline constexpr int kModeAppend = static_cast<int>(OpenMode::append);
/// The record length that asks open_channel for the default buffer.
inline constexpr int kDefaultRecordLength = -1;

/// Opens a file or device under a channel number. record_length -1 asks for
/// the default buffer; the mode word's low byte is the OpenMode.
void open_channel(ChannelTable& table, std::string_view name, int channel, int record_length, int mode_word,
                  std::source_location where = std::source_location::current());

/// Closes one channel: writes out what it holds and frees its number.
void close_channel(ChannelTable& table, ChannelRecord& record);

/// Has the host write out what it holds back for the channels open for
/// writing on disk files, and raises the error of the first write that did
/// not go out there, at the call that made it. The channel buffers stay.
void write_out_held_writes(ChannelTable& table);

/// Closes every open channel, then the printer connection.
void close_all(ChannelTable& table, std::source_location where = std::source_location::current());

/// The length in bytes of what is open on the channel.
std::int32_t channel_length(ChannelTable& table, int channel,
                            std::source_location where = std::source_location::current());

}  // namespace wendrak
