// The conversion pass on the host's own file system, once as it runs (runs
// of lines copied in bulk) and once with every line read and written on its
// own: the output file, the error and the place it is reported at must be
// the same, whatever the input, also when the disk fills up.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "app/program.h"
#include "platform/terminal/fake_display.h"
#include "platform/files/linux_file_system.h"
#include "platform/signals/signal_dispositions.h"
#include "tests/support/child_process.h"
#include "tests/support/report_lines.h"
#include "tests/support/run_program.h"
#include "tests/support/short_dir.h"
#include "tests/support/writer_threads.h"

namespace wendrak {
namespace {

using test_support::read_file;
using test_support::ShortDir;
using test_support::write_file;
using test_support::kWriterThreads;
using WriterThread = LinuxFileSystem::WriterThread;

/// What a conversion left: the output file, and the error that ended it.
struct Outcome {
    std::optional<std::string> output;
    ErrorCode error = 0;
    CallSite site;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "error " << outcome.error << " at " << outcome.site.segment << ":" << outcome.site.offset << ", "
         << (outcome.output ? std::to_string(outcome.output->size()) + " bytes" : std::string("no output"));
}

// Files the run may write no further than this, as on a disk that fills up
// there (0: no limit).
using FileSizeLimit = rlim_t;

// Where the output goes when the disk fills up: cut by a file-size limit, or
// on a small file system of its own that fills up.
struct FullDisk {
    FileSizeLimit limit = 0;
    std::string output_dir;  ///< empty: beside the input
};

// Runs the conversion pass on the host, in a directory of its own; lines
// go in bulk only where a lender lends the host's blocks.
Outcome convert_on(FileSystem& host, BlockLender* lender, const std::string& input,
                   const std::optional<std::string>& before, const FullDisk& disk) {
    ShortDir dir;
    const std::string output = disk.output_dir.empty() ? dir.file("out.prn") : disk.output_dir + "/out.prn";
    write_file(dir.file("in.txt"), input);
    if (before) write_file(output, *before);
    const FileSizeLimit limit = disk.limit;
    if (limit != 0) {
        const rlimit cut{limit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &cut);
    }
    FakeDisplay display{DisplaySize{80, 25}, OutputMode::redirected, CellPosition{1, 1}};
    Run run;
    run.screen.display = &display;
    screen_start(run.screen);
    run.channels.file_system = &host;
    run.channels.block_lender = lender;
    run.channels.typed_names = {dir.file("in.txt"), output};
    Program program;
    program.input_name = dir.file("in.txt");
    program.output_name = output;
    Outcome outcome;
    try {
        conversion_pass(run, program);
    } catch (const RunError& error) {
        outcome.error = error.code;
        outcome.site = error.site;
        try {
            close_all(run.channels);
        } catch (const RunError&) {
        }
    }
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    if (std::filesystem::exists(output)) outcome.output = read_file(output);
    std::filesystem::remove(output);
    return outcome;
}

// A small tmpfs of its own, mounted for the test's life: a disk that fills up.
class SmallTmpfs {
public:
    explicit SmallTmpfs(int kilobytes) : dir_(mount_point_.file("small")) {
        std::filesystem::create_directory(dir_);
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount(dir_.c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    /// False where the test may not mount one (it needs root).
    bool mounted() const { return mounted_; }
    const std::string& dir() const { return dir_; }

private:
    ShortDir mount_point_;
    std::string dir_;
    bool mounted_ = false;
};

// The ways a conversion goes: line by line (the standard the bulk copy is
// held to: the host's own file system, none of whose blocks are lent), in
// bulk, and in bulk with the input read through small mapped windows, whose
// edges a report crosses many times; each with full blocks written out on
// the conversion's thread and on a writer thread.
enum class Copy { line_by_line, in_bulk, through_windows };

struct Way {
    Copy copy;
    WriterThread writer;
};

std::string label_of(const Way& way) {
    const char* const copies[] = {"line by line", "in bulk", "in bulk through windows"};
    return std::string(copies[static_cast<int>(way.copy)]) + ", " + test_support::writer_label(way.writer);
}

Outcome convert(const Way& way, const std::string& input, const std::optional<std::string>& before,
                const FullDisk& disk = {}) {
    // A window is mapped only while the crash signals catch a read from a cut file.
    std::optional<SignalDispositions> crash_caught;
    if (way.copy == Copy::through_windows) crash_caught.emplace(SignalKinds::crash);
    LinuxFileSystem host(way.copy == Copy::through_windows ? 64 * 1024 : LinuxFileSystem::kMappedWindow, way.writer);
    return convert_on(host, way.copy == Copy::line_by_line ? nullptr : &host, input, before, disk);
}

// Every way, the standard first.
std::vector<Way> all_ways() {
    std::vector<Way> ways;
    for (const WriterThread writer : kWriterThreads) {
        for (const Copy copy : {Copy::line_by_line, Copy::in_bulk, Copy::through_windows}) ways.push_back({copy, writer});
    }
    return ways;
}

Outcome line_by_line(const std::string& input, const std::optional<std::string>& before, const FullDisk& disk = {}) {
    return convert({Copy::line_by_line, WriterThread::off}, input, before, disk);
}

// Every way converts alike to `expected`.
void expect_every_way(const Outcome& expected, const std::string& input, const std::optional<std::string>& before,
                      const FullDisk& disk = {}) {
    for (const Way& way : all_ways()) {
        SCOPED_TRACE(label_of(way));
        EXPECT_EQ(expected, convert(way, input, before, disk));
    }
}

// The same in a child process, for a file-size limit: 0 when every way
// converts alike to `expected`, else 90 + the first way that does not.
int every_way_in_child(const Outcome& expected, const std::string& input, const std::optional<std::string>& before,
                       const FullDisk& disk) {
    return test_support::in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const std::vector<Way> ways = all_ways();
        for (std::size_t i = 0; i < ways.size(); ++i) {
            if (convert(ways[i], input, before, disk) != expected) return 90 + static_cast<int>(i);
        }
        return 0;
    });
}

const std::string kWorkedExample = "******\r\nAlpha\r\nBeta\r\n****** Page\r\nGamma\r\n";

TEST(ConversionPass, ConvertsAlikeInBulkAndLineByLine) {
    const std::string a600(600, 'a');
    struct Case {
        std::string label;
        std::string input;
        std::optional<std::string> before;
    };
    const Case cases[] = {
        {"worked example, no output file", kWorkedExample, std::nullopt},
        {"worked example, empty output file", kWorkedExample, ""},
        {"worked example onto Old", kWorkedExample, "Old\r\n"},
        {"empty input, no output file", "", std::nullopt},
        {"empty input keeps the output", "", "Old\r\n"},
        {"no markers", "A\r\n\r\nB", ""},
        {"five, blank and six, seven asterisks", "*****\r\n ******\r\n*******\r\nX\r\n", ""},
        {"text before the first marker", "T\r\n******\r\nU\r\n******\r\n", ""},
        {"two markers in a row", "******\r\n******\r\nA\r\n", ""},
        {"NUL bytes dropped", std::string("A\0B\r\n", 5), ""},
        {"a marker with a NUL in it", std::string("******\r\nA\r\n***\0***\r\nB\r\n", 23), ""},
        {"LF-ended lines are one line", "a\nb\n", ""},
        {"the end-of-text byte ends the input", "A\r\n\x1A" "B\r\n", ""},
        {"new text overwrites the output's end-of-text byte", "New\r\n", "Old\r\n\x1A"},
        {"longest line", "******\r\n" + std::string(32766, 'x') + "\r\n******\r\n", ""},
        {"a line too long", "******\r\nA\r\n" + std::string(32767, 'x') + "\r\nB\r\n", ""},
        {"an LF-only report", std::string(40000, 'a') + "\n", "Old\r\n"},
        {"lines across the host's blocks", "******\r\n" + a600 + "\r\n" + std::string(300000, 'b') + "\r\n", ""},
    };
    // Plain lines around each case, so that it lies in whole channel
    // buffers of the host's block, where the bulk copy takes lines; before it
    // a marker, so that page breaks are copied in bulk too.
    std::string front = "******\r\n";
    std::string back;
    for (int i = 0; i < 40; ++i) {
        front += "a line before the case " + std::to_string(i) + "\r\n";
        back += "a line after the case " + std::to_string(i) + "\r\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& input : {c.input, front + c.input, c.input + back, front + c.input + back}) {
            expect_every_way(line_by_line(input, c.before), input, c.before);
        }
    }
}

// A report of the given size: short, long and empty lines, marker lines,
// and now and then a line the bulk copy leaves alone.
std::string mixed_report(std::mt19937& random, std::size_t size) {
    const std::string odd[] = {std::string("A\0B", 3), "A\nB", "A\rB", std::string("****\0**", 7), "*****", "\x1A"};
    std::string report;
    while (report.size() < size) {
        const unsigned pick = random() % 200;
        if (pick < 8) {
            report += "****** PAGE";
        } else if (pick < 10) {
            report += std::string(random() % 32000, 'L');
        } else if (pick == 10 && report.size() > size / 2) {
            report += odd[random() % std::size(odd)];
        } else {
            report += std::string(random() % 100, 'w');
        }
        report += "\r\n";
    }
    return report;
}

TEST(ConversionPass, LargeReportsConvertAlike) {
    std::mt19937 random(3);
    const std::optional<std::string> befores[] = {std::nullopt, "Old\r\n", std::string(1000, 'o')};
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        const std::string report = mixed_report(random, 300000 + random() % 700000);
        const std::optional<std::string>& before = befores[round % std::size(befores)];
        expect_every_way(line_by_line(report, before), report, before);
    }
}

// A disk that fills up: a file-size limit cuts every write there, as a full
// medium does. Both ways keep the same bytes and report "Disk full" (61) at
// the same place.
TEST(ConversionPass, AFullDiskStopsBothWaysAlike) {
    std::mt19937 random(8);
    const std::string report = mixed_report(random, 900000);
    for (const FileSizeLimit limit : {1000, 131072 + 200, 131072 + 512, 131072 + 513, 262144 + 700, 400001}) {
        SCOPED_TRACE(limit);
        const int status = test_support::in_child([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const Outcome a = line_by_line(report, "", {limit, ""});
            if (a.error != 61) return 81;
            if (!a.output || a.output->size() != static_cast<std::size_t>(limit)) return 82;
            return every_way_in_child(a, report, "", {limit, ""});
        });
        EXPECT_EQ(0, status);
    }
}

// A small tmpfs of its own that fills up under the output: both ways keep
// the same bytes, all that fits, and report "Disk full" at the same place.
TEST(ConversionPass, AFullTmpfsStopsBothWaysAlike) {
    std::mt19937 random(9);
    const std::string report = mixed_report(random, 900000);
    for (const int kilobytes : {100, 128, 132, 300}) {
        SCOPED_TRACE(kilobytes);
        const SmallTmpfs disk(kilobytes);
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        const Outcome a = line_by_line(report, "", {0, disk.dir()});
        EXPECT_EQ(61, a.error);
        ASSERT_TRUE(a.output.has_value());
        EXPECT_EQ(static_cast<std::size_t>(kilobytes) * 1024, a.output->size());
        expect_every_way(a, report, "", {0, disk.dir()});
    }
}

// The program's calls that write the output, by the text of their lines.
std::string site_text(CallSite site) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", site.segment, site.offset);
    return text;
}

std::string conversion_site(std::string_view call) {
    return test_support::call_site_of_source(2, "app/conversion_pass.cpp", call);
}

// The writes a conversion hands to the host, as the channel makes them: a
// 512-byte buffer written out when it is full and a further byte comes,
// and at a measure or a close, each at the call that made it.
struct WrittenOutput {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::string>> writes;  ///< where each ends, and its site
};

// The conversion of a report of plain lines ended by CR LF or CR alone
// onto a missing output file, or onto one that holds `before` (no
// end-of-text byte), by the rules of the pass.
WrittenOutput expected_writes(const std::string& report, const std::optional<std::string>& before) {
    const std::string copied = conversion_site("print_line(run.channels, kOutputChannel, program.current_line)");
    const std::string form_feed = conversion_site("print_line(run.channels, kOutputChannel, \"\\f\")");
    const std::string filler = conversion_site("print_line(run.channels, kOutputChannel, std::string_view(\"\\0\", 1))");
    WrittenOutput out;
    out.bytes = before.value_or("");
    std::size_t buffered = 0;
    const auto write_out = [&](const std::string& site) {
        if (buffered > 0) out.writes.emplace_back(out.bytes.size(), site);
        buffered = 0;
    };
    const auto print = [&](const std::string& text, const std::string& site) {
        for (const char byte : text + "\r\n") {
            if (buffered == 512) write_out(site);
            out.bytes += byte;
            ++buffered;
        }
    };
    const auto fillers = [&] {
        for (int i = 0; i < 6; ++i) print(std::string(1, '\0'), filler);
    };
    bool first_marker = true;
    for (const std::string& line : test_support::report_lines(report)) {
        if (!line.starts_with("******")) {
            print(line, copied);
        } else if (!first_marker) {
            print("\f", form_feed);
            fillers();
        } else {
            first_marker = false;
            write_out(conversion_site("channel_length(run.channels, kOutputChannel)"));
            if (out.bytes.empty()) fillers();
        }
    }
    write_out(conversion_site("close_all(run.channels)"));
    return out;
}

// A disk that takes only the first `kept` bytes of the output: the
// conversion keeps them, and "Disk full" is reported at the call that made
// the first write that did not fit in full, not at a later one that wrote
// the host's block out.
Outcome expected_full_disk(const std::string& report, const std::optional<std::string>& before, std::size_t kept) {
    const WrittenOutput out = expected_writes(report, before);
    Outcome outcome;
    outcome.output = out.bytes.substr(0, kept);
    if (kept >= out.bytes.size()) return outcome;
    outcome.error = 61;
    for (const auto& [end, site] : out.writes) {
        if (end > kept) {
            outcome.site = {2, static_cast<std::uint16_t>(std::stoi(site.substr(5), nullptr, 16))};
            break;
        }
    }
    return outcome;
}

// Reports whose writes fall on the 512-byte and 128 KB edges in all ways:
// long lines (with a first marker that measures the output after a line),
// page breaks among short lines (copied in bulk), lines ended by CR alone
// (never in bulk).
std::vector<std::pair<std::string, std::string>> edge_reports() {
    std::string long_lines;
    for (int i = 0; i < 150; ++i) long_lines += (i == 1 ? "******" : std::string(1990 + i % 23, 'a')) + "\r\n";
    std::string page_breaks = "******\r\n";
    for (int i = 0; page_breaks.size() < 300000; ++i) page_breaks += i % 3 == 0 ? "****** P\r\n" : "line " + std::to_string(i) + "\r\n";
    std::string cr_only;
    for (int i = 0; cr_only.size() < 300000; ++i) cr_only += (i % 40 == 0 ? "******" : std::string(100 + i % 700, 'c')) + "\r";
    return {{"one line of 2,000 bytes", std::string(2000, 'a') + "\r\n"},
            {"long lines", long_lines},
            {"page breaks", page_breaks},
            {"lines ended by CR alone", cr_only}};
}

// The limits a table case takes: around the edges of the 512-byte writes
// and the 128 KB block, and inside the writes that a page break's lines
// make; beyond what the output held before.
std::vector<std::size_t> edge_limits(const std::string& report, const std::optional<std::string>& before) {
    std::vector<std::size_t> limits = {511,           512,           513,           1024,          1025,
                                       2001,          131071,        131072,        131073,        131072 + 511,
                                       131072 + 512,  131072 + 1025, 262144 - 1,    262144 + 1};
    // The first write of each call, and the first past the first block.
    std::set<std::pair<bool, std::string>> seen;
    const WrittenOutput out = expected_writes(report, before);
    for (const auto& [end, site] : out.writes) {
        if (end > 512 && seen.insert({end > 131072 + 512, site}).second) {
            limits.push_back(end - 512);
            limits.push_back(end - 1);
        }
    }
    // The page edges past the first block of an output of odd length.
    const std::size_t held = before.value_or("").size();
    for (const std::size_t edge : {131072, 135168, 262144}) {
        if (held % 2 == 1) limits.insert(limits.end(), {edge - 1, edge, edge + 1, held + edge - 1, held + edge});
    }
    std::erase_if(limits, [&](std::size_t limit) { return limit <= held; });
    return limits;
}

// Outputs that held nothing, or an odd number of bytes, before: the host's
// blocks are then aligned to the file's pages, the first of them beginning
// at the odd offset.
const std::optional<std::string> kOutputsBefore[] = {std::nullopt, "Old\r\n", std::string(2047, 'o') + "\r\n"};

TEST(ConversionPass, AFullDiskIsReportedAtTheWriteThatDidNotFit) {
    for (const auto& [label, report] : edge_reports()) {
        for (const std::optional<std::string>& before : kOutputsBefore) {
            for (const std::size_t limit : edge_limits(report, before)) {
                SCOPED_TRACE(label + ", " + std::to_string(before ? before->size() : 0) + " bytes before, limit " +
                             std::to_string(limit));
                const Outcome expected = expected_full_disk(report, before, limit);
                SCOPED_TRACE("expected at " + site_text(expected.site));
                EXPECT_EQ(0, every_way_in_child(expected, report, before, {limit, ""}));
            }
        }
    }
}

TEST(ConversionPass, AFullTmpfsIsReportedAtTheWriteThatDidNotFit) {
    for (const auto& [label, report] : edge_reports()) {
        for (const std::optional<std::string>& before : kOutputsBefore) {
            for (const int kilobytes : {4, 128, 132}) {
                SCOPED_TRACE(label + ", " + std::to_string(before ? before->size() : 0) + " bytes before, " +
                             std::to_string(kilobytes) + " KB");
                const SmallTmpfs disk(kilobytes);
                if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
                const Outcome expected = expected_full_disk(report, before, static_cast<std::size_t>(kilobytes) * 1024);
                SCOPED_TRACE("expected at " + site_text(expected.site));
                EXPECT_EQ(expected, line_by_line(report, before, {0, disk.dir()}));
                expect_every_way(expected, report, before, {0, disk.dir()});
            }
        }
    }
}

}  // namespace
}  // namespace wendrak
