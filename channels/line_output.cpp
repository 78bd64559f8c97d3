#include "channels/line_output.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "channels/channel_io.h"
#include "runtime/run_error_codes.h"
#include "runtime/call_site.h"

namespace wendrak {

namespace {

// Copies the bytes into the channel buffer in runs, writing the buffer out
// when it is full and a further byte comes, as byte-by-byte writing would.
void write_disk_bytes(ChannelTable& table, ChannelRecord& record, std::string_view bytes) {
    while (!bytes.empty()) {
        if (record.buffer_position == record.buffer_size) flush_channel(table, record);
        const std::size_t room = static_cast<std::size_t>(record.buffer_size - record.buffer_position);
        const std::size_t count = std::min(room, bytes.size());
        std::memcpy(record.buffer.data() + record.buffer_position, bytes.data(), count);
        record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + count);
        bytes.remove_prefix(count);
    }
}

// The line end that the channel's device takes: a serial port is sent CR alone.
bool ends_lines_with_cr_only(const ChannelRecord& record) {
    return record.device == DeviceKind::com1 || record.device == DeviceKind::com2;
}

// Every check and every kind of device; the common line takes the short way.
[[gnu::noinline]] void print_line_to(ChannelTable& table, ChannelRecord* found, std::string_view text) {
    if (found == nullptr) raise_error(err::bad_file_name_or_number);
    ChannelRecord& record = *found;
    if (record.mode == OpenMode::input) raise_error(err::bad_file_mode);
    if (record.mode == OpenMode::binary) raise_error(err::bad_file_mode);
    // The screen and printer words have no host device to take the bytes.
    if (record.handle < 0) raise_error(err::illegal_function_call);

    if (is_character_device(record)) {
        // The line and its end go in one write, so that a stream's reader
        // has each line at once and whole; a character device holds no byte
        // between output statements and never receives the end-of-text byte.
        std::string& line = record.device_line;
        line.assign(text);
        if (line.find(static_cast<char>(kEndOfText)) != std::string::npos) std::erase(line, static_cast<char>(kEndOfText));
        line += ends_lines_with_cr_only(record) ? "\r" : "\r\n";
        flush_channel(table, record);
        write_channel_bytes(table, record,
                            std::span(reinterpret_cast<const unsigned char*>(line.data()), line.size()));
        record.column = 0;
        return;
    }
    write_disk_bytes(table, record, text);
    write_disk_bytes(table, record, "\r\n");
    // The line end leaves the channel column at 0, whatever the text held.
    record.column = 0;
}

}  // namespace

void print_line(ChannelTable& table, int channel, std::string_view text, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    // A line that fits the buffer of a file open for writing: no byte of it
    // finds the buffer full.
    if (record != nullptr && (record->mode == OpenMode::output || record->mode == OpenMode::append) &&
        record->handle >= 0 && !is_character_device(*record) &&
        text.size() + 2 <= static_cast<std::size_t>(record->buffer_size - record->buffer_position)) {
        unsigned char* to = record->buffer.data() + record->buffer_position;
        std::memcpy(to, text.data(), text.size());
        to[text.size()] = 0x0D;
        to[text.size() + 1] = 0x0A;
        record->buffer_position = static_cast<std::uint16_t>(record->buffer_position + text.size() + 2);
        record->column = 0;
        return;
    }
    print_line_to(table, record, text);
}

}  // namespace wendrak
