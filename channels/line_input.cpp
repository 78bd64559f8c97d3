#include "channels/line_input.h"

#include <array>
#include <bit>
#include <cstring>

#include "channels/channel_failures.h"
#include "channels/channel_io.h"
#include "runtime/run_error_codes.h"
#include "channels/control_bytes.h"
#include "runtime/call_site.h"

namespace wendrak {

namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kNul = 0x00;

// Bytes that need more than storing: the line-end bytes, NUL and the end-of-text byte.
constexpr std::array<bool, 256> kSpecialBytes = [] {
    std::array<bool, 256> special{};
    special[kCr] = special[kLf] = special[kNul] = special[kEndOfText] = true;
    return special;
}();

bool has_host_handle(const ChannelRecord& record) { return record.handle >= 0; }

// The line is lost once it cannot stay within the text-line limit together
// with its terminator.
void check_line_length(const TextLine& line) {
    if (line.size() > kLongestInputLine) raise_error(err::illegal_function_call);
}

// The first byte below 20h from p on, or end. Sixteen bytes at a time:
// every byte that needs handling is a control byte, and text holds few.
// The last block may reach past end into the buffer's slack.
const unsigned char* next_control_byte(const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += 16) {
        const unsigned bits = control_bits(p);
        if (bits == 0) continue;
        const unsigned char* found = p + std::countr_zero(bits);
        return found < end ? found : end;
    }
    return end;
}

// The end of the run of ordinary bytes from start on: the first byte that
// needs handling, or end.
const unsigned char* ordinary_run_end(const unsigned char* start, const unsigned char* end) {
    const unsigned char* stop = start;
    for (;;) {
        stop = next_control_byte(stop, end);
        if (stop == end || kSpecialBytes[*stop]) return stop;
        ++stop;  // a tab or another control byte that is plain text
    }
}

// Stores the run of ordinary bytes at the buffer position in one go.
// Returns true when it stored at least one byte.
bool store_ordinary_run(ChannelRecord& record, TextLine& line) {
    const unsigned char* start = record.buffer.data() + record.buffer_position;
    const unsigned char* end = record.buffer.data() + record.fill_count;
    const unsigned char* stop = ordinary_run_end(start, end);
    if (stop == start) return false;
    line.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
    record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + (stop - start));
    check_line_length(line);
    return true;
}

// True when the buffer holds a CR and its LF at the buffer position.
bool line_end_follows(const ChannelRecord& record) {
    const std::size_t position = record.buffer_position;
    return record.fill_count - position >= 2 && record.buffer[position] == kCr && record.buffer[position + 1] == kLf;
}

// The usual line of a file open for input: ordinary bytes, then CR LF,
// all in the buffer. Takes it and returns true; returns false, having
// taken nothing, for any other case.
bool take_buffered_line(ChannelRecord& record, TextLine& line) {
    if (record.mode != OpenMode::input || record.device != DeviceKind::disk || !has_host_handle(record) ||
        !has_flag(record, channel_flag::more_data)) {
        return false;
    }
    const unsigned char* start = record.buffer.data() + record.buffer_position;
    const unsigned char* end = record.buffer.data() + record.fill_count;
    const unsigned char* stop = ordinary_run_end(start, end);
    if (end - stop < 2 || stop[0] != kCr || stop[1] != kLf) return false;
    const std::size_t length = static_cast<std::size_t>(stop - start);
    if (length > kLongestInputLine) return false;
    line.clear();
    line.append(reinterpret_cast<const char*>(start), length);
    record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + length + 2);
    return true;
}

[[gnu::noinline]] bool at_end_of(ChannelTable& table, ChannelRecord* record) {
    if (record == nullptr) raise_error(err::bad_file_name_or_number);
    if (record->device != DeviceKind::disk) refuse_console_and_printer_words(*record);
    if (record->device == DeviceKind::disk &&
        (record->mode == OpenMode::output || record->mode == OpenMode::append)) {
        raise_error(err::bad_file_mode);
    }
    if (!has_flag(*record, channel_flag::more_data)) return true;
    if (record->mode == OpenMode::random || record->mode == OpenMode::binary) return false;
    if (channel_read_byte(table, *record).end) return true;
    channel_unread_byte(*record);
    return false;
}

[[gnu::noinline]] void read_line_from(ChannelTable& table, ChannelRecord* found, TextLine& line) {
    line.clear();
    if (found == nullptr) raise_error(err::bad_file_name_or_number);
    ChannelRecord& record = *found;
    if (record.mode == OpenMode::output || record.mode == OpenMode::append) raise_error(err::input_past_end);
    if (record.mode == OpenMode::binary) raise_error(err::bad_file_mode);
    if (!has_host_handle(record)) raise_error(err::illegal_function_call);

    if (channel_read_byte(table, record).end) raise_error(err::input_past_end);
    channel_unread_byte(record);

    // A named device ends a line at its CR; a file (or a device opened under
    // a file name) also takes the LF that completes the line end.
    const bool takes_lf_after_cr = record.device == DeviceKind::disk;
    bool after_lf = false;
    for (;;) {
        if (record.buffer_position < record.fill_count && store_ordinary_run(record, line)) after_lf = false;
        if (takes_lf_after_cr && !after_lf && line_end_follows(record)) {
            record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + 2);
            return;
        }
        const ChannelByte next = channel_read_byte(table, record);
        if (next.end) break;
        switch (next.byte) {
        case kCr:
            if (after_lf) {
                // A CR directly after an LF is part of the line.
                line.push_back(static_cast<char>(kCr));
                check_line_length(line);
                after_lf = false;
                continue;
            }
            if (takes_lf_after_cr) {
                // The LF after a CR belongs to the line end, even across a block boundary.
                const ChannelByte follower = channel_read_byte(table, record);
                if (!follower.end && follower.byte != kLf) channel_unread_byte(record);
            }
            return;
        case kLf:
            line.push_back(static_cast<char>(kLf));
            check_line_length(line);
            after_lf = true;
            break;
        case kNul:
            after_lf = false;
            break;
        default:
            line.push_back(static_cast<char>(next.byte));
            check_line_length(line);
            after_lf = false;
            break;
        }
    }
    check_line_length(line);
}

}  // namespace

// Both operations run for every line of a file: the common case is answered
// from the buffer first, everything else (and every error) further down.

bool at_end(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    // A byte other than the end-of-text byte waits in the buffer of a file open for input.
    if (record != nullptr && record->mode == OpenMode::input && record->device == DeviceKind::disk &&
        has_flag(*record, channel_flag::more_data) && record->buffer_position < record->fill_count &&
        record->buffer[record->buffer_position] != kEndOfText) {
        return false;
    }
    return at_end_of(table, record);
}

void read_line_into(ChannelTable& table, int channel, TextLine& line, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    if (record != nullptr && take_buffered_line(*record, line)) return;
    read_line_from(table, record, line);
}

TextLine read_line(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    TextLine line;
    read_line_into(table, channel, line, where);
    return line;
}

}  // namespace wendrak
