// The real program with standard output redirected: what it writes is the
// screen text as a byte stream, and the exit status tells a calling script
// how the run ended.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace wendrak::test_support {
namespace {


TEST(RedirectedRun, FewerThanTwoNamesShowTheUsageLineAndEndInOrder) {
    const std::vector<std::vector<std::string>> command_lines = {{}, {"only.txt"}, {"  "}};
    for (const auto& arguments : command_lines) {
        TempDir dir;
        ProgramOptions options;
        options.arguments = arguments;
        options.directory = dir.path();
        const ProgramResult result = run_without_terminal(options);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(kUsageText + "\r\n", result.output);
        EXPECT_FALSE(file_exists(dir.file("only.txt")));
        EXPECT_FALSE(file_exists(dir.file("ONLY.TXT")));
    }
}

TEST(RedirectedRun, MissingInputIsReportedAndNoOutputIsCreated) {
    TempDir dir;
    ProgramOptions options;
    options.arguments = {"missing.txt", "out.prn"};
    options.directory = dir.path();
    const ProgramResult result = run_without_terminal(options);
    EXPECT_EQ(1, result.status);
    const std::string site =
        call_site_of_source(2, "app/conversion_pass.cpp", "open_channel(run.channels, program.input_name");
    EXPECT_EQ(redirected_announcement("MISSING.TXT") + redirected_report("File not found", site),
              result.output);
    EXPECT_FALSE(file_exists(dir.file("out.prn")));
    EXPECT_FALSE(file_exists(dir.file("OUT.PRN")));
}

TEST(RedirectedRun, ThirdNameIsIgnoredAndNamesAreUpperCased) {
    TempDir dir;
    write_file(dir.file("in.txt"), "Hello\r\n");
    ProgramOptions options;
    options.arguments = {"in.txt", "out.prn", "extra"};
    options.directory = dir.path();
    const ProgramResult result = run_without_terminal(options);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(redirected_announcement("IN.TXT") + "PROCESSING COMPLETE\r\n\r\n" + kQuestionText + "\r\n",
              result.output);
    EXPECT_EQ("Hello\r\n", read_file(dir.file("out.prn")));
    EXPECT_FALSE(file_exists(dir.file("extra")));
}

TEST(RedirectedRun, BreakSignalsAreIgnoredAndKeysComeFromTheInput) {
    TempDir dir;
    ProgramOptions options = one_line_conversion(dir);
    options.input = InputFrom::pipe;
    ProgramRun run(options);
    ASSERT_TRUE(run.wait_for_text(kQuestionText));
    run.signal(SIGINT);
    run.signal(SIGQUIT);
    EXPECT_EQ(-1, run.wait_exit(std::chrono::milliseconds(300)));
    // The answer is the next byte of standard input.
    run.send_input("n");
    EXPECT_EQ(0, run.wait_exit());
}

TEST(RedirectedRun, EndOfInputAtTheQuestionEndsInOrder) {
    // A pipe ended at the question, or a standard input the program was started without.
    for (const InputFrom input : {InputFrom::pipe, InputFrom::closed}) {
        SCOPED_TRACE(input == InputFrom::pipe ? "pipe" : "closed");
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.input = input;
        options.output = OutputTo::capture;
        ProgramRun run(options);
        run.close_input();
        EXPECT_EQ(0, run.wait_exit());
        EXPECT_EQ("Line\r\n", read_file(dir.file("out.prn")));
        const std::string& shown = run.captured_output();
        EXPECT_EQ("PROCESSING COMPLETE\r\n\r\n" + kQuestionText + "\r\n",
                  shown.substr(shown.find("PROCESSING COMPLETE")));
    }
}

TEST(RedirectedRun, ClosedStandardHandlesAreNotTakenByTheFiles) {
    // A closed standard output drops the screen text and a closed standard
    // input ends the keys at once; neither handle goes to a file of the run,
    // so an error report cannot land in the output file. Reading the memory
    // of the process at its start fails with an I/O error.
    struct Case {
        const char* started;
        std::string input_name;
        InputFrom input;
        OutputTo output;
        ErrorsTo errors;
        std::string output_file;
        int status;
    };
    const Case cases[] = {
        {"without standard input and output", "in.txt", InputFrom::closed, OutputTo::closed, ErrorsTo::terminal,
         "Old\r\nLine\r\n", 0},
        {"without any standard handle", "in.txt", InputFrom::closed, OutputTo::closed, ErrorsTo::closed,
         "Old\r\nLine\r\n", 0},
        {"without standard output", "in.txt", InputFrom::null_device, OutputTo::closed, ErrorsTo::terminal,
         "Old\r\nLine\r\n", 0},
        {"a failing read without standard input and output", "/proc/self/mem", InputFrom::closed, OutputTo::closed,
         ErrorsTo::terminal, "Old\r\n", 1},
        {"a failing read without any standard handle", "/proc/self/mem", InputFrom::closed, OutputTo::closed,
         ErrorsTo::closed, "Old\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.arguments = {c.input_name, "out.prn"};
        write_file(dir.file("out.prn"), "Old\r\n");
        options.input = c.input;
        options.output = c.output;
        options.errors = c.errors;
        ProgramRun run(options);
        EXPECT_EQ(c.status, run.wait_exit());
        EXPECT_EQ(c.output_file, read_file(dir.file("out.prn")));
        EXPECT_EQ("Line\r\n", read_file(dir.file("in.txt")));
    }
}

TEST(RedirectedRun, StopSignalWhileNobodyReadsTheOutput) {
    // The pipe is full from the start: the screen text waits for room that
    // never comes, and what is still unwritten at the end is dropped.
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.input = InputFrom::null_device;
        options.output = OutputTo::full_pipe;
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_until_waiting());
        run.signal(number);
        EXPECT_EQ(128 + number, run.wait_exit());
    }
}

}  // namespace
}  // namespace wendrak::test_support
