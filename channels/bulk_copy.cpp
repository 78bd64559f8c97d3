#include "channels/bulk_copy.h"

#include <algorithm>
#include <cstring>

#include "channels/channel_io.h"
#include "channels/line_input.h"
#include "platform/line_scan.h"

namespace wendrak {

namespace {

// A file open for input, read through a full channel buffer that came from
// the host's read-ahead block on its block grid.
bool reads_in_blocks(const ChannelRecord& record) {
    return record.mode == OpenMode::input && record.device == DeviceKind::disk && record.handle >= 0 &&
           !is_character_device(record) && has_flag(record, channel_flag::more_data) && record.buffer_size > 0 &&
           record.fill_count == record.buffer_size && record.buffer_position < record.fill_count;
}

// A file open for writing whose buffer is written out in whole buffers.
bool writes_in_blocks(const ChannelRecord& record) {
    return (record.mode == OpenMode::append || record.mode == OpenMode::output) &&
           record.device == DeviceKind::disk && record.handle >= 0 && !is_character_device(record) &&
           !has_flag(record, channel_flag::truncate_pending) && record.buffer_size > 0;
}

// The output as one run: the bytes held in the write-behind block, then
// those of the channel buffer, then the new ones. The host writes the block
// out once it holds `size` bytes and the channel buffer, full, takes one
// byte more: so the run may grow to size + buffer size.
struct OutputRun {
    unsigned char* bytes;
    std::size_t length;
    std::size_t limit;

    std::size_t room() const { return limit - length; }
    unsigned char* next() const { return bytes + length; }
    void put(const unsigned char* from, std::size_t count) {
        std::memcpy(next(), from, count);
        length += count;
    }
};

// The end of the line at `line` when it is whole and plain from `from` on:
// ordinary bytes, then CR LF before end, at most the longest line read_line
// delivers.
const unsigned char* plain_line_end(const unsigned char* line, const unsigned char* from, const unsigned char* end) {
    const unsigned char* p = from;
    while (p < end && *p != 0x0D && *p != 0x0A && *p != 0x00 && *p != kEndOfText) ++p;
    if (end - p < 2 || p[0] != 0x0D || p[1] != 0x0A || static_cast<std::size_t>(p - line) > kLongestInputLine) {
        return nullptr;
    }
    return p + 2;
}

}  // namespace

std::size_t copy_plain_lines(ChannelTable& table, int input, int output, const MarkedLines& marked) {
    ChannelRecord* in = find_channel(table, input);
    ChannelRecord* out = find_channel(table, output);
    if (in == nullptr || out == nullptr || !reads_in_blocks(*in) || !writes_in_blocks(*out)) return 0;
    FileSystem& host = *table.file_system;
    const LentBlock ahead = host.read_ahead_block(in->handle);
    if (ahead.bytes == nullptr) return 0;
    const std::size_t step = in->buffer_size;
    const std::int64_t buffer_start = ahead.position - in->fill_count;
    if (buffer_start < ahead.start || (buffer_start - ahead.start) % static_cast<std::int64_t>(step) != 0) return 0;
    const LentBlock behind = host.write_behind_block(out->handle);
    if (behind.bytes == nullptr) return 0;
    const std::size_t out_step = out->buffer_size;
    const std::size_t held = behind.length;
    const std::size_t buffered = out->buffer_position;
    // Whole channel buffers in the block, and the channel buffer not empty
    // behind them: the state that writing line after line leaves.
    if (held % out_step != 0 || held > behind.size || behind.size % out_step != 0 ||
        behind.room < behind.size + out_step + 64 || (held > 0 && buffered == 0)) {
        return 0;
    }

    // Lines are taken only up to the last whole channel buffer read ahead, so
    // that the buffer they end in can be handed back as it was read.
    const unsigned char* const block = ahead.bytes;
    const unsigned char* const start = block + (buffer_start - ahead.start) + in->buffer_position;
    const unsigned char* const end = block + ahead.length / step * step;
    if (start >= end) return 0;
    OutputRun run{behind.bytes, held, behind.size + out_step};
    run.put(out->buffer.data(), buffered);

    const unsigned char* taken = start;
    // The scan copies as it goes, whole vectors: it is given no more input
    // than the run has room for.
    const auto scan_end = [&] { return std::min(end, taken + run.room()); };
    PlainLines lines = copy_plain_run(taken, taken, scan_end(), kLongestInputLine, run.next());
    for (;;) {
        run.length += static_cast<std::size_t>(lines.end - taken);
        taken = lines.end;
        if (!lines.star_next) break;
        // A line that begins with '*' is marked only if it is whole and plain.
        const bool is_marked = static_cast<std::size_t>(end - taken) >= marked.prefix.size() &&
                               std::memcmp(taken, marked.prefix.data(), marked.prefix.size()) == 0;
        if (!is_marked) {
            *run.next() = *taken;
            lines = copy_plain_run(taken, taken + 1, scan_end(), kLongestInputLine, run.next() + 1);
            if (lines.end == taken) break;
            continue;
        }
        const unsigned char* marked_end = plain_line_end(taken, taken + marked.prefix.size(), end);
        if (marked_end == nullptr || !marked.replacement || run.room() < marked.replacement->size()) break;
        run.put(reinterpret_cast<const unsigned char*>(marked.replacement->data()), marked.replacement->size());
        taken = marked_end;
        lines = copy_plain_run(taken, taken, scan_end(), kLongestInputLine, run.next());
    }
    if (taken == start) return 0;

    // The input channel holds the buffer the last line ended in, taken up to that end.
    const std::size_t last = static_cast<std::size_t>(taken - 1 - block) / step * step;
    std::memcpy(in->buffer.data(), block + last, step);
    in->buffer_position = static_cast<std::uint16_t>(taken - (block + last));
    host.take_from_read_ahead(in->handle, ahead.start + static_cast<std::int64_t>(last + step));
    // The output channel holds the bytes after the last whole channel buffer, 1 to a full buffer.
    const std::size_t in_buffer = (run.length - 1) % out_step + 1;
    const std::size_t in_block = run.length - in_buffer;
    std::memcpy(out->buffer.data(), run.bytes + in_block, in_buffer);
    out->buffer_position = static_cast<std::uint16_t>(in_buffer);
    out->column = 0;
    host.hold_in_write_behind(out->handle, in_block);
    return static_cast<std::size_t>(taken - start);
}

}  // namespace wendrak
