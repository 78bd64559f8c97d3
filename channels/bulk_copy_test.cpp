// Lines copied in bulk against the same lines read and written one by one,
// both through the channels on the host's own file system: after every bulk
// copy the channels, the host's blocks and the file on disk must be as the
// line-by-line way leaves them at that line.
#include "channels/bulk_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "channels/line_output.h"
#include "platform/files/fake_block_lender.h"
#include "platform/files/linux_file_system.h"
#include "platform/signals/signal_dispositions.h"
#include "tests/support/run_program.h"
#include "tests/support/short_dir.h"
#include "tests/support/writer_threads.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::read_file;
using test_support::ShortDir;
using test_support::write_file;
using test_support::kWriterThreads;
using WriterThread = LinuxFileSystem::WriterThread;

const std::string kPageBreak = std::string("\f\r\n") + std::string("\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n", 18);
constexpr std::int64_t kHostBlock = 128 * 1024;
// Where a failure is reported is held to the program's own calls elsewhere.
const LineCalls kLineCalls{};

// One way of converting: its own directory, host and channels, the input
// on channel 1 and the output appended to on channel 2.
struct Conversion {
    Conversion(const std::string& input, const std::optional<std::string>& before, std::size_t window,
               WriterThread writer)
        : host(window, writer), writer(writer) {
        table.file_system = &host;
        table.block_lender = &host;
        write_file(dir.file("in.txt"), input);
        if (before) write_file(dir.file("out.prn"), *before);
        table.typed_names = {dir.file("in.txt"), dir.file("out.prn")};
        open_channel(table, dir.file("in.txt"), 1, -1, kModeInput);
        open_channel(table, dir.file("out.prn"), 2, -1, kModeAppend);
    }
    ~Conversion() { error_of([&] { close_all(table); }); }

    // Where the next line begins in the input file.
    std::int64_t input_position() {
        const ChannelRecord& in = *find_channel(table, 1);
        return host.lend_read_ahead(in.handle).position - in.fill_count + in.buffer_position;
    }
    std::string on_disk() const { return read_file(dir.file("out.prn")); }

    ShortDir dir;
    LinuxFileSystem host;
    WriterThread writer;
    ChannelTable table;
};

// One line as the conversion loop takes it when it does not go in bulk.
void convert_one_line(ChannelTable& table, const MarkedLines& marked) {
    TextLine line;
    read_line_into(table, 1, line);
    if (!marked.replacement || !line.starts_with(marked.prefix)) {
        print_line(table, 2, line);
        return;
    }
    std::string_view rest = *marked.replacement;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        print_line(table, 2, rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
}

std::string held_bytes(const ChannelRecord& record, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(record.buffer.data()), count);
}

// The channels, the host's blocks and the file on disk are alike.
void expect_same_state(Conversion& bulk, Conversion& one_by_one) {
    for (const int number : {1, 2}) {
        SCOPED_TRACE(number);
        const ChannelRecord& a = *find_channel(bulk.table, number);
        const ChannelRecord& b = *find_channel(one_by_one.table, number);
        EXPECT_EQ(b.fill_count, a.fill_count);
        EXPECT_EQ(b.buffer_position, a.buffer_position);
        EXPECT_EQ(b.flags, a.flags);
        EXPECT_EQ(b.column, a.column);
        const std::size_t held = number == 1 ? b.fill_count : b.buffer_position;
        EXPECT_EQ(held_bytes(b, held), held_bytes(a, held));
    }
    const auto ahead_a = bulk.host.lend_read_ahead(find_channel(bulk.table, 1)->handle);
    const auto ahead_b = one_by_one.host.lend_read_ahead(find_channel(one_by_one.table, 1)->handle);
    EXPECT_EQ(ahead_b.start, ahead_a.start);
    EXPECT_EQ(ahead_b.length, ahead_a.length);
    EXPECT_EQ(ahead_b.position, ahead_a.position);
    const auto behind_a = bulk.host.lend_write_behind(find_channel(bulk.table, 2)->handle);
    const auto behind_b = one_by_one.host.lend_write_behind(find_channel(one_by_one.table, 2)->handle);
    EXPECT_EQ(behind_b.position, behind_a.position);
    ASSERT_EQ(behind_b.length, behind_a.length);
    if (behind_b.length > 0) {
        EXPECT_EQ(behind_b.start, behind_a.start);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(behind_b.bytes), behind_b.length),
              std::string(reinterpret_cast<const char*>(behind_a.bytes), behind_a.length));
    // What the host has written out so far: the same bytes at the same
    // offsets, once they are on the file (a writer thread may still be
    // writing the last full block).
    if (bulk.writer == WriterThread::off) {
        EXPECT_EQ(one_by_one.on_disk(), bulk.on_disk());
    }
}

// Converts the input both ways and compares them after every bulk copy;
// returns how many bulk copies took lines.
int expect_both_ways_alike(const std::string& input, const std::optional<std::string>& before,
                           const MarkedLines& marked, std::size_t window, WriterThread writer) {
    SCOPED_TRACE(test_support::writer_label(writer));
    Conversion bulk(input, before, window, writer);
    Conversion one_by_one(input, before, window, writer);
    int copies = 0;
    const ErrorCode bulk_error = error_of([&] {
        while (!at_end(bulk.table, 1)) {
            if (copy_plain_lines(bulk.table, 1, 2, marked, kLineCalls) == 0) {
                convert_one_line(bulk.table, marked);
                continue;
            }
            ++copies;
            const std::int64_t reached = bulk.input_position();
            while (one_by_one.input_position() < reached) convert_one_line(one_by_one.table, marked);
            ASSERT_EQ(reached, one_by_one.input_position());
            expect_same_state(bulk, one_by_one);
            if (::testing::Test::HasFailure()) return;
        }
    });
    const ErrorCode one_by_one_error = error_of([&] {
        while (!at_end(one_by_one.table, 1)) convert_one_line(one_by_one.table, marked);
    });
    EXPECT_EQ(one_by_one_error, bulk_error);
    EXPECT_EQ(0, error_of([&] { close_all(bulk.table); }));
    EXPECT_EQ(0, error_of([&] { close_all(one_by_one.table); }));
    EXPECT_EQ(one_by_one.on_disk(), bulk.on_disk());
    return copies;
}

const MarkedLines kPageBreaks{"******", kPageBreak};
const MarkedLines kStopAtMarkers{"******", std::nullopt};

// The input read through mapped windows of the host's own size (too large
// for these files: blocks are read) and of a small one, whose edges the
// files cross many times. A window is mapped only while the crash signals
// catch a read from a cut file.
constexpr std::size_t kSmallWindow = 64 * 1024;
const std::size_t kWindows[] = {LinuxFileSystem::kMappedWindow, kSmallWindow};

class BulkCopy : public ::testing::Test {
protected:
    const SignalDispositions crash_caught_{SignalKinds::crash};
};

TEST_F(BulkCopy, TakesWhatTheLineByLineWayWould) {
    struct Case {
        std::string label;
        std::string report;
        std::optional<std::string> output_before;  // none: no output file
    };
    const std::string a600(600, 'a');
    const Case cases[] = {
        {"worked example", "******\r\nAlpha\r\nBeta\r\n****** Page\r\nGamma\r\n", std::nullopt},
        {"onto Old", "******\r\nAlpha\r\nBeta\r\n****** Page\r\nGamma\r\n", "Old\r\n"},
        {"five, blank and six, seven asterisks", "*****\r\n ******\r\n*******\r\nX\r\n", ""},
        {"NUL bytes", std::string("A\0B\r\nC\r\n****\0**\r\nD\r\n", 20), ""},
        {"LF-ended lines", "a\r\na\nb\nc\r\n", ""},
        {"the end-of-text byte", "A\r\nB\r\n\x1A" "C\r\n", ""},
        {"a lone CR at the end", "A\r\nB\r", ""},
        {"no line end at the end", "A\r\nB", ""},
        {"onto an end-of-text byte", a600 + "\r\n" + a600 + "\r\n", "Old\r\n\x1A" + std::string(40, 'z')},
        {"longest line", std::string(32766, 'x') + "\r\nA\r\n", ""},
        {"a line too long", "A\r\n" + std::string(32767, 'x') + "\r\nB\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const MarkedLines* marked : {&kPageBreaks, &kStopAtMarkers}) {
            for (const std::size_t window : kWindows) {
                for (const WriterThread writer : kWriterThreads) {
                    expect_both_ways_alike(c.report, c.output_before, *marked, window, writer);
                }
            }
        }
    }
}

// Lines of every kind, some of them placed to begin, end or break at the
// edges of the channel buffers and of the host's blocks.
std::string edgy_report(std::mt19937& random, std::size_t size) {
    const std::string probes[] = {"******\r\n", "****** P 1\r\n", "*****\r\n", "*x\r\n", "\r\n", "AB\r\n",
                                  std::string("A\0B\r\n", 5), "A\nB\r\n", "A\rB\r\n", "A\n\rB\r\n",
                                  std::string(32766, 'L') + "\r\n"};
    std::string report;
    while (report.size() < size) {
        const unsigned pick = random() % 100;
        if (pick < 3) {
            // A probe just around the next edge of a host block or a channel buffer.
            const std::int64_t grid = random() % 2 == 0 ? kHostBlock : 512;
            const std::int64_t edge = (static_cast<std::int64_t>(report.size()) / grid + 1) * grid;
            const std::string& probe = probes[random() % std::size(probes)];
            const std::int64_t at = edge - static_cast<std::int64_t>(random() % (probe.size() + 2));
            const std::int64_t gap = at - static_cast<std::int64_t>(report.size());
            if (gap >= 2 && gap < 40000) report += std::string(static_cast<std::size_t>(gap - 2), 'f') + "\r\n";
            report += probe;
        } else if (pick < 8) {
            report += "****** PAGE\r\n";
        } else if (pick < 12) {
            report += std::string(random() % 32767, 'm') + "\r\n";
        } else {
            report += std::string(random() % 90, 's') + "\r\n";
        }
    }
    return report;
}

TEST_F(BulkCopy, LeavesEveryEdgeAsTheLineByLineWayWould) {
    std::mt19937 random(5);
    const std::optional<std::string> befores[] = {std::nullopt, "", "Old\r\n", std::string(700, 'o'),
                                                  std::string(300, 'o') + "\x1A" + std::string(50, 't')};
    int copies = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::string report = edgy_report(random, 200000 + random() % 300000);
        // Now and then the text ends early, with an end-of-text byte.
        if (round % 4 == 1) report.insert(report.size() - random() % 1000, "\x1A");
        copies += expect_both_ways_alike(report, befores[round % std::size(befores)],
                                         round % 3 == 0 ? kStopAtMarkers : kPageBreaks, kWindows[round % 2],
                                         kWriterThreads[round / 2 % 2]);
        if (::testing::Test::HasFailure()) break;
    }
    // The comparison means something only if the bulk way was taken.
    EXPECT_GT(copies, 100);
}

TEST_F(BulkCopy, TakesNothingWhereTheHostLendsNoBlocksOrTheOutputIsADevice) {
    {
        test_support::FakeChannels f;
        f.host.add_file("/work/in.txt", "A\r\nB\r\n");
        open_channel(f.table, "IN.TXT", 1, -1, kModeInput);
        open_channel(f.table, "OUT.TXT", 2, -1, kModeAppend);
        ASSERT_FALSE(at_end(f.table, 1));
        EXPECT_EQ(0u, copy_plain_lines(f.table, 1, 2, kPageBreaks, kLineCalls));
    }
    {
        ShortDir dir;
        LinuxFileSystem host;
        ChannelTable table;
        table.file_system = &host;
        write_file(dir.file("in.txt"), "A\r\nB\r\n");
        open_channel(table, dir.file("in.txt"), 1, -1, kModeInput);
        open_channel(table, "/dev/null", 2, -1, kModeAppend);
        ASSERT_FALSE(at_end(table, 1));
        EXPECT_EQ(0u, copy_plain_lines(table, 1, 2, kPageBreaks, kLineCalls));
        EXPECT_EQ(0u, copy_plain_lines(table, 1, 3, kPageBreaks, kLineCalls));  // no channel 3
        close_all(table);
    }
}

// ---- on a fake lender ----

// The line calls at sites of their own, so that a write tells whose it is.
const LineCalls kDistinctCalls{{1, 10}, {1, 20}, {1, 30}};

// The whole lines of a report converted line by line: the bytes, and for
// each the site of the line call that writes it.
struct Converted {
    std::string bytes;
    std::vector<CallSite> sites;
};

Converted convert_lines(std::string_view report) {
    Converted out;
    const auto put = [&](std::string_view bytes, CallSite site) {
        out.bytes += bytes;
        out.sites.insert(out.sites.end(), bytes.size(), site);
    };
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find("\r\n", at);
        const std::string_view line = report.substr(at, end - at);
        if (line.starts_with("******")) {
            put("\f\r\n", kDistinctCalls.form_feed_line);
            for (std::size_t i = 3; i < kPageBreak.size(); i += 3) {
                put(kPageBreak.substr(i, 3), kDistinctCalls.filler_line);
            }
        } else {
            put(std::string(line) + "\r\n", kDistinctCalls.copied_line);
        }
        at = end + 2;
    }
    return out;
}

// The site of each 512-byte write, in order, as the writes the lender was
// told of say: a write covers every channel buffer up to its end.
std::vector<CallSite> sites_of_writes(const FakeBlockLender::WriteBehind& behind) {
    std::vector<HeldWrite> writes = behind.written_writes;
    for (const HeldWrite& held : behind.held) {
        writes.push_back({static_cast<std::size_t>(behind.start) + held.end, held.site});
    }
    std::vector<CallSite> sites;
    std::size_t done = 0;
    for (const HeldWrite& write : writes) {
        EXPECT_EQ(0u, write.end % 512);
        for (; done < write.end; done += 512) sites.push_back(write.site);
    }
    return sites;
}

// A report on the fake host's channels, its blocks lent by a fake lender:
// the input on channel 1, read into its first buffer, and the output
// appended to on channel 2.
struct LentConversion {
    LentConversion(const std::string& report, std::size_t block_size) {
        f.host.add_file("/work/in.txt", report);
        open_channel(f.table, "IN.TXT", 1, -1, kModeInput);
        open_channel(f.table, "OUT.TXT", 2, -1, kModeAppend);
        EXPECT_FALSE(at_end(f.table, 1));
        lender.lend_input(in().handle, report, in().fill_count);
        lender.lend_output(out().handle, block_size);
        f.table.block_lender = &lender;
    }
    ChannelRecord& in() { return *find_channel(f.table, 1); }
    ChannelRecord& out() { return *find_channel(f.table, 2); }
    // The bytes taken by bulk copies until one takes none with the input
    // channel's buffer still to be read.
    std::size_t copy_all() {
        std::size_t taken = 0;
        for (;;) {
            const std::size_t copied = copy_plain_lines(f.table, 1, 2, kPageBreaks, kDistinctCalls);
            taken += copied;
            if (copied == 0 && !refill_input()) return taken;
        }
    }
    // A line that ends where the input channel's buffer does leaves the
    // buffer read to its end: the next read refills it from the host, here
    // from the lent block.
    bool refill_input() {
        ChannelRecord& record = in();
        FakeBlockLender::ReadAhead& ahead = lender.inputs.at(record.handle);
        const std::size_t at = static_cast<std::size_t>(ahead.position);
        if (record.buffer_position != record.fill_count || at + record.fill_count > ahead.length) return false;
        std::memcpy(record.buffer.data(), ahead.bytes.data() + at, record.fill_count);
        record.buffer_position = 0;
        ahead.position += record.fill_count;
        return true;
    }
    // What the output has so far: the host's and the channel's bytes.
    std::string output() { return lender.output_of(out().handle) + held_bytes(out(), out().buffer_position); }

    test_support::FakeChannels f;
    FakeBlockLender lender;
};

// Lines of text of random lengths, a marker line now and then.
std::string report_of(std::mt19937& random, std::size_t lines, unsigned longest, unsigned markers_in) {
    std::string report;
    for (std::size_t i = 0; i < lines; ++i) {
        const char letter = static_cast<char>('a' + i % 26);
        report += random() % markers_in == 0 ? std::string("****** PAGE") : std::string(random() % longest, letter);
        report += "\r\n";
    }
    return report;
}

TEST(BulkCopyOnALender, CopiesTheLinesOfWholeBuffersWithTheSiteOfEveryWrite) {
    std::mt19937 random(17);
    struct Case {
        const char* label;
        std::string report;
        std::size_t block_size;
    };
    const Case cases[] = {
        {"short lines, no write-out", report_of(random, 200, 12, 1000), 4096},
        {"short lines across write-outs", report_of(random, 3000, 12, 1000), 1024},
        {"page breaks at many edges", report_of(random, 3000, 40, 4), 1024},
        {"lines longer than a channel buffer", report_of(random, 100, 1500, 3), 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LentConversion conversion(c.report, c.block_size);
        const std::size_t taken = conversion.copy_all();
        // Every line that ends within the last whole channel buffer goes in bulk.
        const std::size_t whole = c.report.size() / 512 * 512;
        EXPECT_EQ(c.report.rfind('\n', whole - 1) + 1, taken);
        const Converted want = convert_lines(std::string_view(c.report).substr(0, taken));
        EXPECT_EQ(want.bytes, conversion.output());
        // Each channel buffer that filled was handed over as the write of the
        // line call whose byte comes after it.
        std::vector<CallSite> want_sites;
        for (std::size_t end = 512; end < want.bytes.size(); end += 512) want_sites.push_back(want.sites[end]);
        const FakeBlockLender::WriteBehind& behind = conversion.lender.outputs.at(conversion.out().handle);
        EXPECT_EQ(want_sites, sites_of_writes(behind));
        // The input channel holds the buffer the last line ends in, as read,
        // and the host's file position is just after it.
        const std::size_t last = (taken - 1) / 512 * 512;
        EXPECT_EQ(static_cast<std::int64_t>(last + 512), conversion.lender.inputs.at(conversion.in().handle).position);
        EXPECT_EQ(c.report.substr(last, 512), held_bytes(conversion.in(), 512));
        EXPECT_EQ(taken - last, conversion.in().buffer_position);
        EXPECT_EQ(0, conversion.out().column);
    }
}

TEST(BulkCopyOnALender, StopsBeforeTheLineWhoseWriteOutFails) {
    std::mt19937 random(3);
    const std::string report = report_of(random, 1000, 30, 5);
    LentConversion conversion(report, 1024);
    FakeBlockLender::WriteBehind& behind = conversion.lender.outputs.at(conversion.out().handle);
    behind.fail_write_outs = true;
    const std::size_t taken = conversion.copy_all();
    ASSERT_GT(taken, 0u);
    EXPECT_GE(behind.failed_write_outs, 1);
    EXPECT_EQ("", behind.written_out);
    EXPECT_EQ(convert_lines(std::string_view(report).substr(0, taken)).bytes, conversion.output());
    // The next line would have the block written out: it goes line by line,
    // and its own write meets the failure.
    const std::size_t next_end = report.find('\n', taken) + 1;
    EXPECT_GT(convert_lines(std::string_view(report).substr(0, next_end)).bytes.size(), 1024u + 512);
}

TEST(BulkCopyOnALender, TakesNothingFromABlockThatTurnsOutCut) {
    const std::string report = "A\r\nB\r\n" + std::string(3000, 'x') + "\r\n";
    LentConversion conversion(report, 4096);
    FakeBlockLender::ReadAhead& ahead = conversion.lender.inputs.at(conversion.in().handle);
    ahead.intact = false;
    EXPECT_EQ(0u, copy_plain_lines(conversion.f.table, 1, 2, kPageBreaks, kDistinctCalls));
    EXPECT_FALSE(ahead.verified.empty());
    EXPECT_EQ(512, ahead.position);
    EXPECT_EQ(0, conversion.in().buffer_position);
    EXPECT_EQ("", conversion.output());
}

}  // namespace
}  // namespace wendrak
