#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_system.h"

namespace wendrak {

/// The mode of an open channel.
enum class OpenMode : std::uint8_t { input = 1, output = 2, random = 4, append = 8, binary = 0x20 };

/// What a channel is open on: 0 a disk file, negative one of the named devices.
enum class DeviceKind : std::int8_t {
    disk = 0,
    kybd = -1,
    scrn = -2,
    cons = -3,
    com1 = -4,
    com2 = -5,
    lpt1 = -6,
    lpt2 = -7,
    lpt3 = -8,
    pipe = -9,
};

/// Bits of ChannelRecord::flags.
namespace channel_flag {
inline constexpr std::uint8_t console_input = 0x01;
inline constexpr std::uint8_t console_output = 0x02;
inline constexpr std::uint8_t more_data = 0x04;
inline constexpr std::uint8_t truncate_pending = 0x40;
inline constexpr std::uint8_t character_device = 0x80;
}  // namespace channel_flag

/// One open channel: its mode, its host handle, its buffer and its full path.
struct ChannelRecord {
    int number = 0;                   ///< the channel number, 1..255
    OpenMode mode = OpenMode::input;
    HostHandle handle = -1;           ///< -1 for a named device without a host handle
    DeviceKind device = DeviceKind::disk;
    std::uint8_t width = 255;         ///< 255: no line width
    std::uint8_t flags = 0;
    std::uint16_t buffer_size = 0;
    std::uint16_t fill_count = 0;     ///< bytes the last read put into the buffer
    std::uint16_t buffer_position = 0;
    std::uint8_t column = 0;
    std::vector<unsigned char> buffer;
    std::string full_path;            ///< disk files only
    std::string device_line;          ///< a character device's line as it goes out in one write, kept for its room
    FileIdentity identity;            ///< the host file, for the same-file test
};

/// Bytes the channel buffer holds beyond its size, never part of a transfer:
/// a line scan reads whole blocks of bytes and may read past the last byte
/// that counts.
inline constexpr std::size_t kBufferSlack = 32;

/// Gives the channel an empty buffer of the size.
inline void set_channel_buffer(ChannelRecord& record, std::size_t size) {
    record.buffer_size = static_cast<std::uint16_t>(size);
    record.buffer.assign(size + kBufferSlack, 0);
}

/// True when the flag bit is set in the record.
inline bool has_flag(const ChannelRecord& record, std::uint8_t flag) { return (record.flags & flag) != 0; }

/// True for a channel whose host handle is a character device.
inline bool is_character_device(const ChannelRecord& record) {
    return has_flag(record, channel_flag::character_device);
}

}  // namespace wendrak
