#include "channels/bulk_copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "channels/line_input.h"
#include "channels/line_scan.h"
#include "platform/files/block_lender.h"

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

// The blocks lent for one copy, and where in them it reads and writes.
struct LentBlocks {
    const unsigned char* block;  ///< the read-ahead block's bytes
    std::int64_t block_start;    ///< the file offset of block[0]
    std::size_t step;            ///< the input channel's buffer size, the grid of the block
    const unsigned char* start;  ///< the next line to take
    const unsigned char* end;    ///< the end of the last whole channel buffer read ahead
    /// The output as one run in the write-behind block: the bytes held there,
    /// then those of the channel buffer, then the new ones.
    unsigned char* run;
    std::size_t held;      ///< the bytes the block held
    std::size_t made;      ///< where the new bytes begin
    std::size_t size;      ///< what the block holds when it is written out
    std::size_t room;      ///< what may be put into it in all
    std::size_t out_step;  ///< the output channel's buffer size
};

// The blocks of the two channels, when the channels are in the state that
// reading and writing line after line leaves: the input channel's buffer a
// whole one on the read-ahead block's grid, whole channel buffers held in
// the write-behind block and the output channel's buffer not empty behind them.
std::optional<LentBlocks> lend_blocks(BlockLender& host, const ChannelRecord& in, const ChannelRecord& out) {
    const ReadAheadBlock ahead = host.lend_read_ahead(in.handle);
    if (ahead.bytes == nullptr) return std::nullopt;
    const std::size_t step = in.buffer_size;
    const std::int64_t buffer_start = ahead.position - in.fill_count;
    if (buffer_start < ahead.start || (buffer_start - ahead.start) % static_cast<std::int64_t>(step) != 0) {
        return std::nullopt;
    }
    const WriteBehindBlock behind = host.lend_write_behind(out.handle);
    if (behind.bytes == nullptr) return std::nullopt;
    const std::size_t out_step = out.buffer_size;
    const std::size_t held = behind.length;
    if (held % out_step != 0 || held > behind.size || behind.size % out_step != 0 ||
        behind.room < behind.size + out_step + 64 || (held > 0 && out.buffer_position == 0)) {
        return std::nullopt;
    }
    // Lines are taken only up to the last whole channel buffer read ahead, so
    // that the buffer they end in can be handed back as it was read.
    const unsigned char* const start = ahead.bytes + (buffer_start - ahead.start) + in.buffer_position;
    const unsigned char* const end = ahead.bytes + ahead.length / step * step;
    if (start >= end) return std::nullopt;
    return LentBlocks{ahead.bytes, ahead.start, step,         start,       end,     behind.bytes,
                      held,        held + out.buffer_position, behind.size, behind.room, out_step};
}

// The lines a copy takes: those that fit before the write-behind block is
// full, and the line that has it written out, put into the room behind the
// block and taken only once the block is out.
struct ScannedLines {
    CopiedLines before_out;
    CopiedLines after_out;
    /// Whether a line has the block written out.
    bool spills() const { return after_out.end != before_out.end; }
};

// Scans the lines after the output channel's bytes were put behind those the
// block holds. The host writes the block out once it holds `size` bytes and
// the channel buffer, full, takes one byte more: so the run may grow to size
// + buffer size before that. The lines after the one that spills wait for
// the next copy, so that little is moved to the block's front.
ScannedLines scan_lines(const LentBlocks& lent, const ChannelRecord& out, const MarkedLines& marked) {
    std::memcpy(lent.run + lent.held, out.buffer.data(), out.buffer_position);
    const CopiedLines before_out = copy_plain_run({lent.start, lent.end, kLongestInputLine},
                                                  {lent.run + lent.made, lent.run + lent.size + lent.out_step}, marked);
    const auto* line_feed = static_cast<const unsigned char*>(
        std::memchr(before_out.end, '\n', std::min<std::size_t>(lent.end - before_out.end, kLongestInputLine + 2)));
    const unsigned char* const line_end = line_feed == nullptr ? before_out.end : line_feed + 1;
    const CopiedLines after_out = copy_plain_run({before_out.end, line_end, kLongestInputLine},
                                                 {before_out.to_end, lent.run + lent.room - 64}, marked);
    return {before_out, after_out};
}

// The offset in the read-ahead block of the channel buffer the last line
// taken ends in.
std::size_t last_buffer(const LentBlocks& lent, const unsigned char* taken) {
    return static_cast<std::size_t>(taken - 1 - lent.block) / lent.step * lent.step;
}

// The input channel's buffer after the copy, as read, for either way it
// ends: copied from the block before it is known to be intact.
struct NextBuffers {
    std::array<unsigned char, kLargestBulkBuffer> before_out;
    std::array<unsigned char, kLargestBulkBuffer> after_out;
};

// Keeps the buffers the input channel may hold after the copy, and asks the
// host whether the block held the file's bytes up to the end of the last of
// them; when not, nothing is taken from it.
bool keep_next_buffers(BlockLender& host, const ChannelRecord& in, const LentBlocks& lent,
                       const ScannedLines& lines, NextBuffers& next) {
    const bool before_out = lines.before_out.end != lent.start;
    const bool spills = lines.spills();
    const auto keep = [&](std::array<unsigned char, kLargestBulkBuffer>& buffer, const unsigned char* taken) {
        std::memcpy(buffer.data(), lent.block + last_buffer(lent, taken), lent.step);
    };
    if (before_out) keep(next.before_out, lines.before_out.end);
    if (spills) keep(next.after_out, lines.after_out.end);
    // The lines taken, and the buffers behind them, may hold zero bytes.
    const bool zero_bytes = lines.before_out.zero_bytes || lines.after_out.zero_bytes ||
                            std::memchr(next.before_out.data(), 0, before_out ? lent.step : 0) != nullptr ||
                            std::memchr(next.after_out.data(), 0, spills ? lent.step : 0) != nullptr;
    const std::size_t read_to = last_buffer(lent, spills ? lines.after_out.end : lines.before_out.end) + lent.step;
    return host.verify_read_ahead(in.handle, lent.block_start + static_cast<std::int64_t>(read_to),
                                  zero_bytes ? ZeroBytes::taken : ZeroBytes::none_taken);
}

// Where a copy ends, once the write-out of a filled block is settled: the
// output run in the block it ends in, the lines taken, the input channel's
// buffer then, and the writes the bytes left in the block stand for, those
// from `handed_from` on being new.
struct CopyEnd {
    unsigned char* run;
    CopiedLines copied;
    const unsigned char* next_buffer;
    std::vector<HeldWrite> writes;
    std::size_t handed_from;
};

// Writes the block out where a line fills it, as that line's print_line
// would; what lies past it begins the next block. When the write-out
// fails the copy stops before the line, whose own write meets the failure
// kept for it; nothing is copied when no line came before it.
std::optional<CopyEnd> settle_write_out(BlockLender& host, const ChannelRecord& out, const LentBlocks& lent,
                                        const ScannedLines& lines, const NextBuffers& next, const LineCalls& calls) {
    const auto run_length = [&](const CopiedLines& copied) {
        return static_cast<std::size_t>(copied.to_end - lent.run);
    };
    if (lines.spills()) {
        std::vector<HeldWrite> writes =
            writes_of_run(lent.run, lent.held, lent.made, run_length(lines.after_out), lent.out_step, calls);
        const std::size_t rest = run_length(lines.after_out) - lent.size;
        const WriteBehindBlock next_block =
            host.write_out_full_block(out.handle, lent.size, rest, writes_up_to(writes, lent.held, lent.size));
        if (next_block.bytes != nullptr) {
            // The writes past the block, now at the front of the next one.
            std::erase_if(writes, [&](const HeldWrite& write) { return write.end <= lent.size; });
            for (HeldWrite& write : writes) write.end -= lent.size;
            return CopyEnd{next_block.bytes, {lines.after_out.end, next_block.bytes + rest, lines.after_out.zero_bytes}, next.after_out.data(),
                           std::move(writes), 0};
        }
    }
    if (lines.before_out.end == lent.start) return std::nullopt;
    return CopyEnd{lent.run, lines.before_out, next.before_out.data(),
                   writes_of_run(lent.run, lent.held, lent.made, run_length(lines.before_out), lent.out_step, calls),
                   lent.held};
}

// Leaves both channels and the host's blocks as the line calls would have
// left them at the end of the copy.
void hand_back(BlockLender& host, ChannelRecord& in, ChannelRecord& out, const LentBlocks& lent, const CopyEnd& end) {
    const std::size_t last = last_buffer(lent, end.copied.end);
    host.count_as_read(in.handle, lent.block_start + static_cast<std::int64_t>(last + lent.step));
    std::memcpy(in.buffer.data(), end.next_buffer, lent.step);
    in.buffer_position = static_cast<std::uint16_t>(end.copied.end - (lent.block + last));
    // The output channel holds the bytes after the last whole channel buffer, 1 to a full buffer.
    const std::size_t length = static_cast<std::size_t>(end.copied.to_end - end.run);
    const std::size_t in_buffer = (length - 1) % lent.out_step + 1;
    const std::size_t in_block = length - in_buffer;
    std::memcpy(out.buffer.data(), end.run + in_block, in_buffer);
    out.buffer_position = static_cast<std::uint16_t>(in_buffer);
    out.column = 0;
    host.count_as_written(out.handle, in_block, writes_up_to(end.writes, end.handed_from, in_block));
}

}  // namespace

std::size_t copy_plain_lines(ChannelTable& table, int input, int output, const MarkedLines& marked,
                             const LineCalls& calls) {
    ChannelRecord* in = find_channel(table, input);
    ChannelRecord* out = find_channel(table, output);
    if (table.block_lender == nullptr || in == nullptr || out == nullptr || !reads_in_blocks(*in) ||
        !writes_in_blocks(*out)) {
        return 0;
    }
    BlockLender& host = *table.block_lender;
    const std::optional<LentBlocks> lent = lend_blocks(host, *in, *out);
    if (!lent) return 0;
    const ScannedLines lines = scan_lines(*lent, *out, marked);
    if (lines.before_out.end == lent->start && !lines.spills()) return 0;
    NextBuffers next;
    if (!keep_next_buffers(host, *in, *lent, lines, next)) return 0;
    const std::optional<CopyEnd> end = settle_write_out(host, *out, *lent, lines, next, calls);
    if (!end) return 0;
    hand_back(host, *in, *out, *lent, *end);
    return static_cast<std::size_t>(end->copied.end - lent->start);
}

}  // namespace wendrak
