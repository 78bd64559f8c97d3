#include "channels/line_input.h"

#include <array>
#include <bit>
#include <cstring>

#include "channels/channel_failures.h"
#include "channels/channel_io.h"
#include "channels/run_error_codes.h"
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
const unsigned char* next_control_byte(const unsigned char* p, const unsigned char* end) {
    using Lanes = unsigned char __attribute__((vector_size(16)));
    using Halves = std::uint64_t __attribute__((vector_size(16)));
    while (end - p >= 16) {
        Lanes lanes;
        std::memcpy(&lanes, p, sizeof lanes);
        const Halves control = reinterpret_cast<Halves>(lanes < 0x20);
        if (control[0] != 0) return p + std::countr_zero(control[0]) / 8;
        if (control[1] != 0) return p + 8 + std::countr_zero(control[1]) / 8;
        p += 16;
    }
    while (p != end && *p >= 0x20) ++p;
    return p;
}

// Stores the run of ordinary bytes at the buffer position in one go.
// Returns true when it stored at least one byte.
bool store_ordinary_run(ChannelRecord& record, TextLine& line) {
    const unsigned char* start = record.buffer.data() + record.buffer_position;
    const unsigned char* end = record.buffer.data() + record.fill_count;
    const unsigned char* stop = start;
    for (;;) {
        stop = next_control_byte(stop, end);
        if (stop == end || kSpecialBytes[*stop]) break;
        ++stop;  // a tab or another control byte that is plain text
    }
    if (stop == start) return false;
    line.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
    record.buffer_position = static_cast<std::uint16_t>(record.buffer_position + (stop - start));
    check_line_length(line);
    return true;
}

}  // namespace

bool at_end(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    if (record == nullptr) raise_error(err::bad_file_name_or_number);
    refuse_console_and_printer_words(*record);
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

void read_line_into(ChannelTable& table, int channel, TextLine& line, std::source_location where) {
    ProgramCall call{where};
    line.clear();
    ChannelRecord* found = find_channel(table, channel);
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

TextLine read_line(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    TextLine line;
    read_line_into(table, channel, line, where);
    return line;
}

}  // namespace wendrak
