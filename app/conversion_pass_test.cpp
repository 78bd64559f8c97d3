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

#include "app/program.h"
#include "platform/signals/crash_signals.h"
#include "platform/terminal/fake_display.h"
#include "platform/files/linux_file_system.h"
#include "tests/support/child_process.h"
#include "tests/support/line_by_line_host.h"
#include "tests/support/run_program.h"
#include "tests/support/short_dir.h"

namespace wendrak {
namespace {

using test_support::read_file;
using test_support::ShortDir;
using test_support::write_file;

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

// Runs the conversion pass on the host, in a directory of its own.
Outcome convert_on(FileSystem& host, const std::string& input, const std::optional<std::string>& before,
                   const FullDisk& disk) {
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

Outcome in_bulk(const std::string& input, const std::optional<std::string>& before, const FullDisk& disk = {}) {
    LinuxFileSystem host;
    return convert_on(host, input, before, disk);
}

// In bulk, with the input read through small mapped windows, whose edges a
// report crosses many times. A window is mapped only while the crash
// signals catch a read from a cut file.
Outcome in_bulk_through_windows(const std::string& input, const std::optional<std::string>& before,
                                const FullDisk& disk = {}) {
    install_crash_signals();
    LinuxFileSystem host(64 * 1024);
    const Outcome outcome = convert_on(host, input, before, disk);
    restore_crash_signals();
    return outcome;
}

Outcome line_by_line(const std::string& input, const std::optional<std::string>& before, const FullDisk& disk = {}) {
    test_support::LineByLineHost host;
    return convert_on(host, input, before, disk);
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
            EXPECT_EQ(line_by_line(input, c.before), in_bulk(input, c.before));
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
        const Outcome expected = line_by_line(report, before);
        EXPECT_EQ(expected, in_bulk(report, before));
        EXPECT_EQ(expected, in_bulk_through_windows(report, before));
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
            const Outcome b = in_bulk(report, "", {limit, ""});
            const Outcome c = in_bulk_through_windows(report, "", {limit, ""});
            if (a.error != 61) return 91;
            if (!a.output || a.output->size() != static_cast<std::size_t>(limit)) return 92;
            if (a.site != b.site || a.site != c.site) return 93;
            return a == b && a == c ? 0 : 94;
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
        ShortDir mount_point;
        const std::string dir = mount_point.file("small");
        std::filesystem::create_directory(dir);
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const Outcome a = line_by_line(report, "", {0, dir});
        const Outcome b = in_bulk(report, "", {0, dir});
        const Outcome c = in_bulk_through_windows(report, "", {0, dir});
        ::umount(dir.c_str());
        EXPECT_EQ(61, a.error);
        ASSERT_TRUE(a.output.has_value());
        EXPECT_EQ(static_cast<std::size_t>(kilobytes) * 1024, a.output->size());
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
    }
}

}  // namespace
}  // namespace wendrak
