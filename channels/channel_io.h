#pragma once

#include "channels/channel_table.h"

namespace wendrak {

/// The end-of-text byte.
inline constexpr unsigned char kEndOfText = 0x1A;

/// One byte taken from a channel; at the end the byte is 1Ah and end is set.
struct ChannelByte {
    unsigned char byte;
    bool end;
};

/// Fills the channel buffer from the host and takes its first byte.
ChannelByte refill_and_read_byte(ChannelTable& table, ChannelRecord& record);

/// Writes the bytes held in the channel buffer to the host.
void flush_channel(ChannelTable& table, ChannelRecord& record);

/// Writes the bytes to the host in one write, as flush_channel writes a
/// buffer, past the channel buffer (which holds nothing): a character
/// device's line.
void write_channel_bytes(ChannelTable& table, ChannelRecord& record, std::span<const unsigned char> bytes);

/// Takes the byte at the buffer position. On a disk file the end-of-text
/// byte ends the text and stays next in the buffer.
inline ChannelByte take_buffered_byte(ChannelRecord& record) {
    const unsigned char byte = record.buffer[record.buffer_position++];
    if (byte == kEndOfText && !is_character_device(record)) {
        --record.buffer_position;
        record.flags &= static_cast<std::uint8_t>(~channel_flag::more_data);
        return {kEndOfText, true};
    }
    return {byte, false};
}

/// The next byte of the channel, or the end indication once there is none.
inline ChannelByte channel_read_byte(ChannelTable& table, ChannelRecord& record) {
    if (!has_flag(record, channel_flag::more_data)) return {kEndOfText, true};
    if (record.buffer_position == record.fill_count) return refill_and_read_byte(table, record);
    return take_buffered_byte(record);
}

/// Steps back so that the byte last taken is taken again.
inline void channel_unread_byte(ChannelRecord& record) { --record.buffer_position; }

/// Puts one byte into the channel buffer, writing the buffer out first when
/// it is full: 512 bytes stay in the buffer until the 513th comes.
inline void channel_write_byte(ChannelTable& table, ChannelRecord& record, unsigned char byte) {
    // A character device never receives the end-of-text byte.
    if (byte == kEndOfText && is_character_device(record)) return;
    if (record.buffer_position == record.buffer_size) flush_channel(table, record);
    record.buffer[record.buffer_position++] = byte;
    if (byte == 0x0D) {
        record.column = 0;
    } else if (byte >= 0x20) {
        ++record.column;
    }
}

/// Moves the channel's file position; a failure raises "Bad record number".
std::int64_t seek_channel(ChannelTable& table, ChannelRecord& record, std::int64_t offset, SeekOrigin origin);

}  // namespace wendrak
