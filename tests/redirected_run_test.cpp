// The real program with standard output redirected: what it writes is the
// screen text as a byte stream, and the exit status tells a calling script
// how the run ended.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace wendrak::testing {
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
    TempDir dir;
    ProgramOptions options = one_line_conversion(dir);
    options.input = InputFrom::pipe;
    options.output = OutputTo::capture;
    ProgramRun run(options);
    run.close_input();
    EXPECT_EQ(0, run.wait_exit());
    EXPECT_EQ("Line\r\n", read_file(dir.file("out.prn")));
    const std::string& shown = run.captured_output();
    EXPECT_EQ("PROCESSING COMPLETE\r\n\r\n" + kQuestionText + "\r\n",
              shown.substr(shown.find("PROCESSING COMPLETE")));
}

}  // namespace
}  // namespace wendrak::testing
