// Lines copied in bulk against the same lines read and written one by one,
// both through the channels on the host's own file system: after every bulk
// copy the channels, the host's blocks and the file on disk must be as the
// line-by-line way leaves them at that line.
#include "channels/bulk_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>

#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "channels/line_output.h"
#include "platform/crash_signals.h"
#include "platform/linux_file_system.h"
#include "tests/support/run_program.h"
#include "tests/support/short_dir.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::read_file;
using test_support::ShortDir;
using test_support::write_file;

const std::string kPageBreak = std::string("\f\r\n") + std::string("\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n", 18);
constexpr std::int64_t kHostBlock = 128 * 1024;
// Where a failure is reported is held to the program's own calls elsewhere.
const LineCalls kLineCalls{};

// One way of converting: its own directory, host and channels, the input
// on channel 1 and the output appended to on channel 2.
struct Conversion {
    Conversion(const std::string& input, const std::optional<std::string>& before, std::size_t window)
        : host(window) {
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
    // What the host has written out so far: the same bytes at the same offsets.
    EXPECT_EQ(one_by_one.on_disk(), bulk.on_disk());
}

// Converts the input both ways and compares them after every bulk copy;
// returns how many bulk copies took lines.
int expect_both_ways_alike(const std::string& input, const std::optional<std::string>& before,
                           const MarkedLines& marked, std::size_t window) {
    Conversion bulk(input, before, window);
    Conversion one_by_one(input, before, window);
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
    void SetUp() override { install_crash_signals(); }
    void TearDown() override { restore_crash_signals(); }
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
            for (const std::size_t window : kWindows) expect_both_ways_alike(c.report, c.output_before, *marked, window);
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
                                         round % 3 == 0 ? kStopAtMarkers : kPageBreaks, kWindows[round % 2]);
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

}  // namespace
}  // namespace wendrak
