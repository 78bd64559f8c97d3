#include "channels/bulk_copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "channels/line_input.h"
#include "channels/line_scan.h"

namespace wendrak {

namespace {

// The input channel's buffer is read from the block aside first, since the
// block is to be trusted only once the host has taken the bytes from it;
// channels with larger buffers go line by line.
constexpr std::size_t kLargestBulkBuffer = 4096;

// A file open for input, read through a full channel buffer that came from
// the host's read-ahead block on its block grid.
bool reads_in_blocks(const ChannelRecord& record) {
    return record.mode == OpenMode::input && record.device == DeviceKind::disk && record.handle >= 0 &&
           !is_character_device(record) && has_flag(record, channel_flag::more_data) && record.buffer_size > 0 &&
           record.buffer_size <= kLargestBulkBuffer &&
           record.fill_count == record.buffer_size && record.buffer_position < record.fill_count;
}

// A file open for writing whose buffer is written out in whole buffers.
bool writes_in_blocks(const ChannelRecord& record) {
    return (record.mode == OpenMode::append || record.mode == OpenMode::output) &&
           record.device == DeviceKind::disk && record.handle >= 0 && !is_character_device(record) &&
           !has_flag(record, channel_flag::truncate_pending) && record.buffer_size > 0;
}

// The line call that wrote the byte at `at` of the output run, among the
// bytes the copy wrote from `made` (a line start) up to `length`: a filler
// line (the only line with a NUL), the form-feed line of a page break (a
// form feed alone on its line with a filler line after it: a line read
// holds no NUL), or else a line read. Only those two lines and line ends
// hold bytes up to CR, so the byte itself mostly tells.
CallSite line_call_at(const unsigned char* run, std::size_t made, std::size_t length, std::size_t at,
                      const LineCalls& calls) {
    for (std::size_t p = at >= made + 2 ? at - 2 : made; p <= at && p + 2 < length; ++p) {
        if (run[p + 1] != '\r' || run[p + 2] != '\n') continue;
        if (run[p] == 0) return calls.filler_line;
        if (run[p] == '\f' && (p == made || run[p - 1] == '\n') && p + 3 < length && run[p + 3] == 0) {
            return calls.form_feed_line;
        }
    }
    return calls.copied_line;
}

// The writes the channel hands to the host for the output run up to
// `length`, beyond the `held` bytes the block held: one for each channel
// buffer that fills, made by the line call of the byte after it; those of
// one call in a row as one.
std::vector<HeldWrite> writes_of_run(const unsigned char* run, std::size_t held, std::size_t made, std::size_t length,
                                     std::size_t step, const LineCalls& calls) {
    std::vector<HeldWrite> writes;
    const std::size_t first = held + step;
    CallSite current = calls.copied_line;
    bool copied_lines = true;  // the writes so far in a row are those of lines read
    std::size_t end = first;
    for (; end < length; end += step) {
        if (copied_lines && run[end] > '\r') continue;
        const CallSite site = run[end] > '\r' ? calls.copied_line : line_call_at(run, made, length, end, calls);
        if (site == current) continue;
        if (end != first) writes.push_back({end - step, current});
        current = site;
        copied_lines = site == calls.copied_line;
    }
    if (end != first) writes.push_back({end - step, current});
    return writes;
}

// The writes of those that end from `from` up to `to`, cut there.
std::vector<HeldWrite> writes_up_to(const std::vector<HeldWrite>& writes, std::size_t from, std::size_t to) {
    std::vector<HeldWrite> taken;
    for (const HeldWrite& write : writes) {
        if (from >= to) break;
        if (write.end > from) taken.push_back({std::min(write.end, to), write.site});
        from = write.end;
    }
    return taken;
}

}  // namespace

std::size_t copy_plain_lines(ChannelTable& table, int input, int output, const MarkedLines& marked,
                             const LineCalls& calls) {
    ChannelRecord* in = find_channel(table, input);
    ChannelRecord* out = find_channel(table, output);
    if (in == nullptr || out == nullptr || !reads_in_blocks(*in) || !writes_in_blocks(*out)) return 0;
    FileSystem& host = *table.file_system;
    const ReadAheadBlock ahead = host.read_ahead_block(in->handle);
    if (ahead.bytes == nullptr) return 0;
    const std::size_t step = in->buffer_size;
    const std::int64_t buffer_start = ahead.position - in->fill_count;
    if (buffer_start < ahead.start || (buffer_start - ahead.start) % static_cast<std::int64_t>(step) != 0) return 0;
    const WriteBehindBlock behind = host.write_behind_block(out->handle);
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
    // The output as one run: the bytes held in the write-behind block, then
    // those of the channel buffer, then the new ones. The host writes the
    // block out once it holds `size` bytes and the channel buffer, full,
    // takes one byte more: so the run may grow to size + buffer size.
    unsigned char* const run = behind.bytes;
    std::memcpy(run + held, out->buffer.data(), buffered);
    const CopiedLines before_out =
        copy_plain_run(start, end, kLongestInputLine, run + held + buffered, run + behind.size + out_step, marked);
    // The line that has the block written out, into the room behind the
    // block: taken only once the block is out. The lines after it wait for
    // the next copy, so that little is moved to the block's front.
    const auto* line_feed = static_cast<const unsigned char*>(
        std::memchr(before_out.end, '\n', std::min<std::size_t>(end - before_out.end, kLongestInputLine + 2)));
    const unsigned char* const line_end = line_feed == nullptr ? before_out.end : line_feed + 1;
    const CopiedLines after_out =
        copy_plain_run(before_out.end, line_end, kLongestInputLine, before_out.to_end, run + behind.room - 64, marked);
    const bool spills = after_out.end != before_out.end;
    if (before_out.end == start && !spills) return 0;

    // The input channel is to hold the buffer the last line taken ends in,
    // as read; the block is to be trusted only once it is known to be
    // intact, and then nothing is taken from it.
    const auto last_buffer = [&](const unsigned char* taken) {
        return static_cast<std::size_t>(taken - 1 - block) / step * step;
    };
    std::array<unsigned char, kLargestBulkBuffer> next_before;
    std::array<unsigned char, kLargestBulkBuffer> next_after;
    if (before_out.end != start) std::memcpy(next_before.data(), block + last_buffer(before_out.end), step);
    if (spills) std::memcpy(next_after.data(), block + last_buffer(after_out.end), step);
    // The lines taken hold no zero byte; the buffers behind them may.
    const bool zero_bytes = std::memchr(next_before.data(), 0, before_out.end != start ? step : 0) != nullptr ||
                            std::memchr(next_after.data(), 0, spills ? step : 0) != nullptr;
    const std::size_t read_to = last_buffer(spills ? after_out.end : before_out.end) + step;
    if (!host.read_ahead_holds(in->handle, ahead.start + static_cast<std::int64_t>(read_to), zero_bytes)) return 0;

    CopiedLines copied = before_out;
    const unsigned char* next = next_before.data();
    const std::size_t made = held + buffered;
    // The writes handed over: those that end past the bytes the block holds.
    std::size_t handed_from = held;
    std::vector<HeldWrite> writes;
    if (spills) {
        writes = writes_of_run(run, held, made, static_cast<std::size_t>(after_out.to_end - run), out_step, calls);
    }
    if (spills && host.write_out_behind(out->handle, behind.size, writes_up_to(writes, held, behind.size))) {
        const std::size_t rest = static_cast<std::size_t>(after_out.to_end - (run + behind.size));
        std::memmove(run, run + behind.size, rest);
        copied = {after_out.end, run + rest};
        next = next_after.data();
        // The writes past the block, now at the front of the next one.
        std::erase_if(writes, [&](const HeldWrite& write) { return write.end <= behind.size; });
        for (HeldWrite& write : writes) write.end -= behind.size;
        handed_from = 0;
    } else if (before_out.end == start) {
        // The block could not be written out: the line that would write it
        // goes line by line, and its write meets the failure kept for it.
        return 0;
    } else {
        writes = writes_of_run(run, held, made, static_cast<std::size_t>(before_out.to_end - run), out_step, calls);
    }
    const unsigned char* const taken = copied.end;
    const std::size_t last = last_buffer(taken);
    host.take_from_read_ahead(in->handle, ahead.start + static_cast<std::int64_t>(last + step));
    std::memcpy(in->buffer.data(), next, step);
    in->buffer_position = static_cast<std::uint16_t>(taken - (block + last));
    // The output channel holds the bytes after the last whole channel buffer, 1 to a full buffer.
    const std::size_t length = static_cast<std::size_t>(copied.to_end - run);
    const std::size_t in_buffer = (length - 1) % out_step + 1;
    const std::size_t in_block = length - in_buffer;
    std::memcpy(out->buffer.data(), run + in_block, in_buffer);
    out->buffer_position = static_cast<std::uint16_t>(in_buffer);
    out->column = 0;
    host.hold_in_write_behind(out->handle, in_block, writes_up_to(writes, handed_from, in_block));
    return static_cast<std::size_t>(taken - start);
}

}  // namespace wendrak
