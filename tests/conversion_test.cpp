// The conversion pass end to end: the real program appends the input file
// to the output file, marker lines turned into page breaks, and every file
// failure ends the run with its report and exit status 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "tests/support/fifo_reader.h"
#include "tests/support/pty_pair.h"
#include "tests/support/report_lines.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace wendrak::test_support {
namespace {

const std::string kFiller("\0\r\n", 3);
const std::string kTopMargin = kFiller + kFiller + kFiller + kFiller + kFiller + kFiller;
const std::string kPageBreak = "\x0C\r\n" + kTopMargin;
const std::string kWorkedExample = "******\r\nAlpha\r\nBeta\r\n****** Page\r\nGamma\r\n";


std::string conversion_site(std::string_view text) { return call_site_of_source(2, "app/conversion_pass.cpp", text); }

// The two ways full blocks of the output go out: on the conversion's own
// thread, and on a writer thread while the next block fills.
const char* const kWriterThreadSettings[] = {"off", "on"};

std::pair<std::string, std::string> writer_thread(const char* setting) { return {"WENDRAK_WRITER_THREAD", setting}; }

// Runs `wendrak in.txt out.prn` in the directory, standard input from /dev/null.
ProgramResult convert(const TempDir& dir, std::vector<std::string> arguments = {"in.txt", "out.prn"}) {
    ProgramOptions options;
    options.arguments = std::move(arguments);
    options.directory = dir.path();
    return run_without_terminal(options);
}

// Options for `wendrak INPUT out.prn` in the directory that the test watches
// while it runs: standard input from /dev/null, standard output captured.
ProgramOptions conversion_to_watch(const TempDir& dir, const std::string& input_name) {
    ProgramOptions options;
    options.arguments = {input_name, "out.prn"};
    options.directory = dir.path();
    options.input = InputFrom::null_device;
    options.output = OutputTo::capture;
    return options;
}

TEST(Conversion, TurnsMarkerLinesIntoPageBreaks) {
    struct Case {
        std::string label;
        std::string input;
        std::optional<std::string> before;  // none: no output file
        std::string after;
    };
    const Case cases[] = {
        {"worked example, no output file", kWorkedExample, std::nullopt,
         kTopMargin + "Alpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n"},
        {"worked example, empty output file", kWorkedExample, "", kTopMargin + "Alpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n"},
        {"worked example onto Old", kWorkedExample, "Old\r\n", "Old\r\nAlpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n"},
        {"empty input, no output file", "", std::nullopt, ""},
        {"empty input keeps the output", "", "Old\r\n", "Old\r\n"},
        {"no markers", "A\r\n\r\nB", "", "A\r\n\r\nB\r\n"},
        {"five, blank and six, seven asterisks", "*****\r\n ******\r\n*******\r\nX\r\n", "",
         "*****\r\n ******\r\nX\r\n"},
        {"text before the first marker", "T\r\n******\r\nU\r\n******\r\n", "", "T\r\nU\r\n" + kPageBreak},
        {"two markers in a row", "******\r\n******\r\nA\r\n", "", kTopMargin + kPageBreak + "A\r\n"},
        {"NUL bytes dropped", std::string("A\0B\r\n", 5), "", "AB\r\n"},
        {"LF-ended lines are one line", "a\nb\n", "", "a\nb\n\r\n"},
        {"the end-of-text byte ends the input", "A\r\n\x1A" "B\r\n", "", "A\r\n"},
        {"new text overwrites the output's end-of-text byte", "New\r\n", "Old\r\n\x1A", "Old\r\nNew\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("in.txt"), c.input);
        if (c.before) write_file(dir.file("out.prn"), *c.before);
        const ProgramResult result = convert(dir);
        EXPECT_EQ(0, result.status);
        EXPECT_NE(std::string::npos, result.output.find("PROCESSING COMPLETE\r\n"));
        ASSERT_TRUE(file_exists(dir.file("out.prn")));
        EXPECT_EQ(c.after, read_file(dir.file("out.prn")));
    }
}

TEST(Conversion, WorkedExampleSizes) {
    TempDir dir;
    write_file(dir.file("in.txt"), kWorkedExample);
    ASSERT_EQ(0, convert(dir).status);
    EXPECT_EQ(59u, read_file(dir.file("out.prn")).size());
    // A second run onto the same output: its first marker writes nothing.
    ASSERT_EQ(0, convert(dir).status);
    EXPECT_EQ(kTopMargin + "Alpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n" + "Alpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n",
              read_file(dir.file("out.prn")));
    TempDir old;
    write_file(old.file("in.txt"), kWorkedExample);
    write_file(old.file("out.prn"), "Old\r\n");
    ASSERT_EQ(0, convert(old).status);
    EXPECT_EQ(46u, read_file(old.file("out.prn")).size());
}

TEST(Conversion, FindsFilesWhateverTheirCaseAndCreatesAsTyped) {
    TempDir dir;
    write_file(dir.file("Report.Txt"), "A\r\n");
    const ProgramResult result = convert(dir, {"report.txt", "Out.Prn"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("A\r\n", read_file(dir.file("Out.Prn")));
    EXPECT_FALSE(file_exists(dir.file("OUT.PRN")));
}

TEST(Conversion, FileFailuresEndTheRunWithTheirReport) {
    const std::string open_input = conversion_site("open_channel(run.channels, program.input_name");
    const std::string open_output = conversion_site("open_channel(run.channels, program.output_name");
    struct Case {
        std::string label;
        std::vector<std::string> arguments;
        bool unprivileged;
        std::string message;
        std::string site;
    };
    const Case cases[] = {
        {"missing input", {"missing.txt", "out.prn"}, false, "File not found", open_input},
        {"input in a missing directory", {"nodir/in.txt", "out.prn"}, false, "Path not found", open_input},
        {"output in a missing directory", {"in.txt", "nodir/out.prn"}, false, "Path not found", open_output},
        {"a directory as input", {"sub", "out.prn"}, false, "Path/File access error", open_input},
        {"a directory as output", {"in.txt", "sub"}, false, "Path/File access error", open_output},
        {"the same file twice", {"in.txt", "C:IN.TXT"}, false, "File already open", open_output},
        {"a hard link to the input", {"in.txt", "link.txt"}, false, "File already open", open_output},
        {"input without read permission", {"secret.txt", "out.prn"}, true, "Path/File access error", open_input},
        {"read-only output", {"in.txt", "readonly.prn"}, true, "Path/File access error", open_output},
        {"output in a locked directory", {"in.txt", "locked/out.prn"}, true, "Path/File access error", open_output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("in.txt"), "Line\r\n");
        ASSERT_EQ(0, ::link(dir.file("in.txt").c_str(), dir.file("link.txt").c_str()));
        write_file(dir.file("secret.txt"), "Line\r\n");
        ::chmod(dir.file("secret.txt").c_str(), 0600);
        write_file(dir.file("readonly.prn"), "Old\r\n");
        ::chmod(dir.file("readonly.prn").c_str(), 0444);
        ::mkdir(dir.file("sub").c_str(), 0777);
        ::mkdir(dir.file("locked").c_str(), 0555);
        ProgramOptions options;
        options.arguments = c.arguments;
        options.directory = dir.path();
        options.unprivileged = c.unprivileged;
        const ProgramResult result = run_without_terminal(options);
        EXPECT_EQ(1, result.status);
        std::string name = c.arguments[0];
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(redirected_announcement(name) + redirected_report(c.message, c.site), result.output);
        EXPECT_FALSE(file_exists(dir.file("out.prn")));
        EXPECT_EQ("Line\r\n", read_file(dir.file("in.txt")));
        EXPECT_EQ("Old\r\n", read_file(dir.file("readonly.prn")));
    }
}

// The files of a directory, by name.
std::set<std::string> files_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    return names;
}

TEST(Conversion, AnArgumentHoldingABlankIsOneNameAndNamesNoFile) {
    const std::string open_input = conversion_site("open_channel(run.channels, program.input_name");
    const std::string open_output = conversion_site("open_channel(run.channels, program.output_name");
    struct Case {
        std::vector<std::string> arguments;
        std::string output;  // what standard output receives
        int status;
    };
    const Case cases[] = {
        {{"my report.txt", "out.prn"},
         redirected_announcement("MY REPORT.TXT") + redirected_report("Bad file name", open_input), 1},
        {{"my\treport.txt", "out.prn"},
         redirected_announcement("MY\tREPORT.TXT") + redirected_report("Bad file name", open_input), 1},
        {{"report.txt", "my out.prn"},
         redirected_announcement("REPORT.TXT") + redirected_report("Bad file name", open_output), 1},
        {{"report.txt", "out.prn "},
         redirected_announcement("REPORT.TXT") + redirected_report("Bad file name", open_output), 1},
        // An empty argument is an empty name, which no open takes.
        {{"", "out.prn"}, redirected_announcement("") + redirected_report("Bad file name or number", open_input), 1},
        {{"report.txt", ""},
         redirected_announcement("REPORT.TXT") + redirected_report("Bad file name or number", open_output), 1},
        // Both names in one argument are one name: too few for a run.
        {{"my report.txt"}, kUsageText + "\r\n", 0},
        {{"report.txt out.prn"}, kUsageText + "\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        TempDir dir;
        write_file(dir.file("report.txt"), "Line\r\n");
        write_file(dir.file("my"), "Old\r\n");
        const ProgramResult result = convert(dir, c.arguments);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.output, result.output);
        // Nothing is opened for writing or created.
        EXPECT_EQ((std::set<std::string>{"my", "report.txt"}), files_in(dir));
        EXPECT_EQ("Line\r\n", read_file(dir.file("report.txt")));
        EXPECT_EQ("Old\r\n", read_file(dir.file("my")));
    }
}

// A report whose lines end in LF alone is one long line: the LFs belong to
// it. Once that line passes the longest line a read may deliver, the run
// ends before anything is appended.
TEST(Conversion, AnLfOnlyReportIsOneLine) {
    std::string lf_report;
    while (lf_report.size() < 40000) lf_report += "A line ended by LF alone\n";
    TempDir dir;
    write_file(dir.file("in.txt"), lf_report);
    write_file(dir.file("out.prn"), "Old\r\n");
    const ProgramResult result = convert(dir);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(redirected_announcement("IN.TXT") +
                  redirected_report("Illegal function call",
                                    conversion_site("read_line_into(run.channels, kInputChannel, program.current_line)")),
              result.output);
    EXPECT_EQ("Old\r\n", read_file(dir.file("out.prn")));
}

// A file-size limit cuts the output where a full disk would: the lines
// that fit stay, and "Disk full" is reported at the call that made the
// first write that did not fit, also when the host held that write back
// and another failure came first.
TEST(Conversion, AFullDiskKeepsTheLinesThatFit) {
    std::string lines;
    for (int i = 0; i < 4000; ++i) lines += "line " + std::to_string(i) + std::string(90, '.') + "\r\n";
    const std::string long_line = std::string(2000, 'a') + "\r\n";
    const std::string copied = conversion_site("print_line(run.channels, kOutputChannel, program.current_line)");
    const std::string closing = conversion_site("close_all(run.channels)");
    struct Case {
        std::string label;
        std::string input;
        long limit;
        std::string converted;
        std::string site;
    };
    const Case cases[] = {
        {"many lines", lines, 300000, lines, copied},
        {"one long line", long_line, 1024, long_line, copied},
        {"the close writes the rest", long_line, 1600, long_line, closing},
        {"a line too long after it", long_line + std::string(40000, 'x') + "\r\n", 1024, long_line, copied},
    };
    for (const Case& c : cases) {
        for (const char* const writer : kWriterThreadSettings) {
            // The program itself ignores the signal that a file-size limit sends.
            for (const bool xfsz_ignored_by_the_caller : {true, false}) {
                SCOPED_TRACE(c.label + ", writer thread " + writer + (xfsz_ignored_by_the_caller ? "" : ", SIGXFSZ not ignored by the caller"));
                TempDir dir;
                write_file(dir.file("in.txt"), c.input);
                ProgramOptions options;
                options.arguments = {"in.txt", "out.prn"};
                options.directory = dir.path();
                options.file_size_limit = c.limit;
                options.file_size_signal_ignored = xfsz_ignored_by_the_caller;
                options.environment.push_back(writer_thread(writer));
                const ProgramResult result = run_without_terminal(options);
                EXPECT_EQ(1, result.status);
                EXPECT_EQ(c.converted.substr(0, static_cast<std::size_t>(c.limit)), read_file(dir.file("out.prn")));
                EXPECT_EQ(redirected_announcement("IN.TXT") + redirected_report("Disk full", c.site), result.output);
            }
        }
    }
}

// A stop signal that comes while a write held back by the host does not fit
// ends the run after that write's report.
TEST(Conversion, AStopSignalAfterAWriteThatDidNotFitReportsIt) {
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.txt").c_str(), 0666));
    ProgramOptions options = conversion_to_watch(dir, "fifo.txt");
    options.file_size_limit = 1024;
    ProgramRun run(options);
    int writer = -1;
    ASSERT_TRUE(eventually([&] {
        writer = ::open(dir.file("fifo.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    const std::string line = std::string(2000, 'a') + "\r\n";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), ::write(writer, line.data(), line.size()));
    ASSERT_TRUE(eventually([&] {
        int unread = -1;
        return ::ioctl(writer, FIONREAD, &unread) == 0 && unread == 0;
    }));
    ASSERT_TRUE(run.wait_until_waiting());
    run.signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.wait_exit());
    ::close(writer);
    EXPECT_EQ(line.substr(0, 1024), read_file(dir.file("out.prn")));
    EXPECT_EQ(redirected_announcement("FIFO.TXT") +
                  redirected_report("Disk full",
                                    conversion_site("print_line(run.channels, kOutputChannel, program.current_line)")),
              run.captured_output());
}

TEST(Conversion, AppendsToTheSerialPortThatTheEnvironmentNames) {
    TempDir dir;
    PtyPair line;
    write_file(dir.file("in.txt"), kWorkedExample);
    ProgramOptions options;
    options.arguments = {"in.txt", "COM2:9600,N,8,1"};  // the options after the colon are the line's own
    options.directory = dir.path();
    options.environment = {{"WENDRAK_COM2", line.slave_path()}};
    const ProgramResult result = run_without_terminal(options);
    EXPECT_EQ(0, result.status);
    // Each line ends in CR alone on a serial line; the length of a device is 1,
    // so the first marker writes nothing.
    const std::string expected = "Alpha\rBeta\r\x0C\r" + std::string("\0\r\0\r\0\r\0\r\0\r\0\r", 12) + "Gamma\r";
    EXPECT_EQ(expected, line.read_count(expected.size()));
}

// Each line reaches the reader at once and whole, however long, also when
// the FIFO holds less than the rest of the report.
TEST(Conversion, AppendsToAFifoAsItsReaderTakesTheLines) {
    std::string long_lines;
    std::mt19937 random(5);
    while (long_lines.size() < 3 * 1024 * 1024) long_lines += std::string(8 + random() % 32759, 'x') + "\r\n";
    struct Case {
        std::string label;
        std::string input;
        std::string appended;
    };
    const Case cases[] = {
        // A stream has the length 1, as a device: the first marker writes nothing.
        {"worked example", kWorkedExample, "Alpha\r\nBeta\r\n" + kPageBreak + "Gamma\r\n"},
        {"3 MB of long lines", long_lines, long_lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("in.txt"), c.input);
        FifoReader reader(dir.file("out.prn"));
        ProgramRun run(conversion_to_watch(dir, "in.txt"));
        EXPECT_EQ(c.appended, reader.read_to_end());
        EXPECT_EQ(0, run.wait_exit());
        EXPECT_NE(std::string::npos, run.captured_output().find("PROCESSING COMPLETE\r\n"));
    }
}

TEST(Conversion, AFifoWhoseReaderLeavesIsADeviceError) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "line " + std::to_string(i) + std::string(40, '.') + "\r\n";
    write_file(dir.file("in.txt"), input);
    FifoReader reader(dir.file("out.prn"));
    ProgramRun run(conversion_to_watch(dir, "in.txt"));
    // More than the FIFO holds is left to write when the reader leaves.
    EXPECT_EQ(input.substr(0, 1000), reader.read_count(1000));
    reader.close();
    EXPECT_EQ(1, run.wait_exit());
    EXPECT_EQ(redirected_announcement("IN.TXT") +
                  redirected_report("Device I/O error",
                                    conversion_site("print_line(run.channels, kOutputChannel, program.current_line)")),
              run.captured_output());
}

TEST(Conversion, AStopSignalWhileAFifoTakesNothingEndsTheRun) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "line " + std::to_string(i) + std::string(40, '.') + "\r\n";
    write_file(dir.file("in.txt"), input);
    FifoReader reader(dir.file("out.prn"));  // there, but never reading
    ProgramRun run(conversion_to_watch(dir, "in.txt"));
    ASSERT_TRUE(run.wait_until_waiting());
    run.signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.wait_exit());
}

TEST(Conversion, AStopSignalWhileWaitingForInputKeepsTheLinesConverted) {
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.txt").c_str(), 0666));
    ProgramRun run(conversion_to_watch(dir, "fifo.txt"));
    int writer = -1;
    // The FIFO opens for writing once the program has it open for reading.
    ASSERT_TRUE(eventually([&] {
        writer = ::open(dir.file("fifo.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    ASSERT_EQ(6, ::write(writer, "A\r\nB\r\n", 6));
    ASSERT_TRUE(eventually([&] {
        int unread = -1;
        return ::ioctl(writer, FIONREAD, &unread) == 0 && unread == 0;
    }));
    run.signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.wait_exit());
    ::close(writer);
    EXPECT_EQ("A\r\nB\r\n", read_file(dir.file("out.prn")));
}

// Lines of 64 bytes fill the channel buffers exactly, so that a stop at
// any host call lies between two lines; the program on its terminal is
// stopped once the first block has reached the output file. So it is when
// the caller started it with the signal blocked: held back, the signal
// would get in only at the print question, the whole report converted.
TEST(Conversion, AStopSignalDuringTheConversionLeavesWholeLinesAndTheTerminal) {
    std::string input;
    for (int i = 0; input.size() < 16 * 1024 * 1024; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(62, '.');
        input += line + "\r\n";
    }
    for (const std::vector<int>& blocked : {std::vector<int>{}, kSignalsTheProgramCatches}) {
      for (const char* const writer : kWriterThreadSettings) {
        SCOPED_TRACE(std::string(blocked.empty() ? "unblocked" : "blocked by the caller") + ", writer thread " + writer);
        TempDir dir;
        write_file(dir.file("in.txt"), input);
        ProgramOptions options;
        options.arguments = {"in.txt", "out.prn"};
        options.directory = dir.path();
        options.blocked_signals = blocked;
        options.environment.push_back(writer_thread(writer));
        ProgramRun run(options);
        struct stat written {};
        ASSERT_TRUE(
            eventually([&] { return ::stat(dir.file("out.prn").c_str(), &written) == 0 && written.st_size > 0; }));
        run.signal(SIGTERM);
        EXPECT_EQ(128 + SIGTERM, run.wait_exit());
        const std::string output = read_file(dir.file("out.prn"));
        EXPECT_LT(output.size(), input.size());
        EXPECT_EQ(0u, output.size() % 64);
        EXPECT_TRUE(input.compare(0, output.size(), output) == 0);
        const termios modes = run.terminal_modes();
        EXPECT_TRUE(modes.c_lflag & ICANON);
        EXPECT_TRUE(modes.c_lflag & ECHO);
      }
    }
}

// The conversion of a report onto "Old" CR LF, and the lengths it may
// stop at: after "Old" and after each line's copy or page break.
struct Conversion {
    std::string output = "Old\r\n";
    std::set<std::size_t> line_ends{output.size()};
};

Conversion converted(const std::string& report) {
    Conversion done;
    bool first_marker = true;
    for (const std::string& line : report_lines(report)) {
        if (!line.starts_with("******")) {
            done.output += line + "\r\n";
        } else if (!first_marker) {
            done.output += kPageBreak;
        }
        first_marker = false;
        done.line_ends.insert(done.output.size());
    }
    return done;
}

// Reports of 24 MB or more of one shape, a marker line every 60 lines.
std::string report_of(const std::function<std::string()>& line, const char* line_end) {
    std::string report;
    for (int number = 0; report.size() < 24 * 1024 * 1024; ++number) {
        report += (number % 60 == 0 ? "****** PAGE" : line()) + line_end;
    }
    return report;
}

// Runs the conversion and sends it the signal once its output file has
// grown past `reached` (or at its end, when it finished first); the exit
// status, or -1 when the output was not seen in time.
int signal_once_output_grows(const TempDir& dir, const ProgramOptions& options, off_t reached, int number) {
    ProgramRun run(options);
    struct stat written {};
    const bool seen = eventually([&] {
        return (::stat(dir.file("out.prn").c_str(), &written) == 0 && written.st_size > reached) ||
               run.wait_exit(0ms) >= 0;
    });
    run.signal(number);
    const int status = run.wait_exit();
    return seen ? status : -1;
}

// A stop signal at any moment of the conversion leaves the output file
// ending at a line's end: every line written whole or not at all, a page
// break too, on every way a line goes (in bulk, line by line, across a
// window's end).
TEST(Conversion, AStopSignalAtAnyMomentLeavesWholeLines) {
    std::mt19937 random(11);
    const std::string words[] = {"alpha", "beta", "gamma", "1234.56", "page", "-", "report"};
    const auto ordinary = [&] {
        std::string text;
        for (unsigned i = random() % 15; i > 0; --i) text += words[random() % std::size(words)] + " ";
        return text;
    };
    const auto long_line = [&] { return std::string(8 + random() % 32759, 'x'); };
    const auto medium_line = [&] { return std::string(random() % 3000, 'c'); };
    struct Case {
        std::string label;
        std::string report;
    };
    const Case cases[] = {
        {"ordinary lines", report_of(ordinary, "\r\n")},
        {"long lines", report_of(long_line, "\r\n")},
        {"lines ended by CR alone", report_of(medium_line, "\r")},
    };
    for (const Case& c : cases) {
        const Conversion expected = converted(c.report);
        TempDir dir;
        write_file(dir.file("in.txt"), c.report);
        for (int stop = 0; stop < 6; ++stop) {
            write_file(dir.file("out.prn"), "Old\r\n");
            // The stop comes once the output has grown this far.
            const off_t reached = static_cast<off_t>(random() % (c.report.size() / 2));
            const char* const writer = kWriterThreadSettings[stop % 2];
            SCOPED_TRACE(c.label + ", stopped past " + std::to_string(reached) + ", writer thread " + writer);
            ProgramOptions options = conversion_to_watch(dir, "in.txt");
            options.environment.push_back(writer_thread(writer));
            const int status = signal_once_output_grows(dir, options, reached, SIGTERM);
            ASSERT_NE(-1, status);
            EXPECT_TRUE(status == 128 + SIGTERM || status == 0) << status;
            const std::string output = read_file(dir.file("out.prn"));
            EXPECT_TRUE(expected.line_ends.contains(output.size())) << output.size();
            EXPECT_TRUE(expected.output.compare(0, output.size(), output) == 0);
        }
    }
}

// A crash signal at any moment of the conversion loses what the host held
// for the output, and nothing of what it had handed over: the output file
// ends where a block of the host's ended, on a page edge after the first
// (which begins at the output's old length), never within one. So it is
// with the writer thread, which the crash lets finish its block.
TEST(Conversion, ACrashSignalAtAnyMomentKeepsWholeBlocks) {
    constexpr std::size_t kBlock = 128 * 1024;
    std::string report;
    for (int number = 0; report.size() < 24 * 1024 * 1024; ++number) {
        report += (number % 60 == 0 ? std::string("****** PAGE") : "line " + std::to_string(number) + std::string(number % 97, '.')) + "\r\n";
    }
    const Conversion expected = converted(report);
    std::mt19937 random(12);
    TempDir dir;
    write_file(dir.file("in.txt"), report);
    for (int crash = 0; crash < 8; ++crash) {
        const char* const writer = kWriterThreadSettings[crash % 2];
        const int number = crash % 4 < 2 ? SIGABRT : SIGSEGV;
        write_file(dir.file("out.prn"), "Old\r\n");
        const off_t reached = static_cast<off_t>(random() % (report.size() / 2));
        SCOPED_TRACE(std::string(strsignal(number)) + " past " + std::to_string(reached) + ", writer thread " + writer);
        ProgramOptions options = conversion_to_watch(dir, "in.txt");
        options.environment.push_back(writer_thread(writer));
        options.environment.push_back(crash_signals_left_to_the_program());
        const int status = signal_once_output_grows(dir, options, reached, number);
        ASSERT_NE(-1, status);
        const std::string output = read_file(dir.file("out.prn"));
        if (status == 0) {
            EXPECT_EQ(expected.output, output);
            continue;
        }
        EXPECT_EQ(128 + number, status);
        EXPECT_TRUE(output.size() == 5 || output.size() % kBlock == 0) << output.size();
        EXPECT_TRUE(expected.output.compare(0, output.size(), output) == 0);
    }
}

}  // namespace
}  // namespace wendrak::test_support
