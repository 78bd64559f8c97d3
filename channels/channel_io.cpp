/*
 * Moves bytes between a channel's buffer and its host handle, and measures a channel's length. One
 * field, buffer_position, counts the bytes taken when reading and the bytes held when writing, so
 * a refill sets it to zero and a flush uses it as the count to write. Failed host calls leave by a
 * raised error, so the code after each check runs only on success.
 */
#include "channels/channel_io.h"

#include "channels/channel_failures.h"
#include "runtime/call_site.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

ChannelByte refill_and_read_byte(ChannelTable& table, ChannelRecord& record) {
    const HostResult<std::size_t> got =
        table.file_system->read(record.handle, std::span<unsigned char>(record.buffer.data(), record.buffer_size));
    if (!got.status.ok()) fail_channel_call(table, record, got.status);
    if (got.value == 0) {
        // With this flag clear, channel_read_byte reports the end without asking the host again.
        record.flags &= static_cast<std::uint8_t>(~channel_flag::more_data);
        return {kEndOfText, true};
    }
    record.fill_count = static_cast<std::uint16_t>(got.value);
    record.buffer_position = 0;
    // The first byte may itself be 1Ah, which ends the text on a disk file.
    return take_buffered_byte(record);
}

void flush_channel(ChannelTable& table, ChannelRecord& record) {
    FileSystem& host = *table.file_system;
    if (has_flag(record, channel_flag::truncate_pending)) {
        // Cleared before the write, so a later flush does not try a failed cut again. The cut
        // comes before the empty-buffer return, so it happens even when no bytes are held.
        record.flags &= static_cast<std::uint8_t>(~channel_flag::truncate_pending);
        // A write of no bytes cuts the file at the current position.
        const HostResult<std::size_t> cut = host.write(record.handle, {});
        if (!cut.status.ok()) fail_channel_call(table, record, cut.status);
    }
    const std::size_t count = record.buffer_position;
    // Reset before the write, so bytes whose write raises are not sent again by a later flush.
    record.buffer_position = 0;
    if (count == 0) return;
    write_channel_bytes(table, record, std::span<const unsigned char>(record.buffer.data(), count));
}

void write_channel_bytes(ChannelTable& table, ChannelRecord& record, std::span<const unsigned char> bytes) {
    const std::size_t count = bytes.size();
    const HostResult<std::size_t> put = table.file_system->write(record.handle, bytes);
    // A short count without an error code goes on to the tests below.
    if (put.status.code != 0 || put.status.device_failure) {
        fail_channel_call(table, record, put.status);
    }
    // The console's own device may swallow one byte of a write.
    const bool console_allowance = is_character_device(record) && has_flag(record, channel_flag::console_output) &&
                                   put.value + 1 == count && !put.status.short_write;
    // Of 80 bytes sent to the console, 79 written are accepted and 78 count as a short write.
    if (put.status.short_write || (put.value < count && !console_allowance)) {
        fail_short_write(table, record, put.status);
    }
}

std::int64_t seek_channel(ChannelTable& table, ChannelRecord& record, std::int64_t offset, SeekOrigin origin) {
    const HostResult<std::int64_t> moved = table.file_system->seek(record.handle, offset, origin);
    // A seek can make the host write out held bytes, so these failures are reported as those of a
    // write.
    if (moved.status.short_write || moved.status.device_failure) fail_channel_call(table, record, moved.status);
    if (!moved.status.ok()) raise_error(err::bad_record_number);
    return moved.value;
}

// The length of a file channel; asking writes out its buffer first.
std::int32_t channel_length(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    if (record == nullptr) raise_error(err::bad_file_name_or_number);
    refuse_console_and_printer_words(*record);
    if (is_character_device(*record)) return 1;
    if (record->mode == OpenMode::output || record->mode == OpenMode::append) flush_channel(table, *record);
    const std::int64_t saved = seek_channel(table, *record, 0, SeekOrigin::current);
    const std::int64_t length = seek_channel(table, *record, 0, SeekOrigin::end);
    // The next transfer must go on where it was: at position 512 of a 1000-byte file, the result
    // is 1000 and the position is 512 again.
    seek_channel(table, *record, saved, SeekOrigin::start);
    return static_cast<std::int32_t>(length);
}

}  // namespace wendrak
