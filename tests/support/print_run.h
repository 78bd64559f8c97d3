#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::test_support {

inline const std::string kQuestion = "Would You Like To Print This File [Y/N]";
inline const std::string kGoAhead = "Press any key to continue...";
inline const std::string kWorkedExample = "******\r\nAlpha\r\nBeta\r\n****** Page\r\nGamma\r\n";
inline const std::string kEmptyLines = "\r\n\r\n\r\n\r\n\r\n\r\n";
/// What the printer receives for the worked example's output file.
inline const std::string kPrintedExample = kEmptyLines + "Alpha\r\nBeta\r\n\x0c\r\n" + kEmptyLines + "Gamma\r\n";

/// The report line of an error raised by printing a line.
std::string print_report(const std::string& message);
/// The report line of an error raised by the print pass's closing of its channels.
std::string close_report(const std::string& message);

/// The environment of a run on a machine where the libraries named (file
/// names, separated by colons) are not installed: the program's loading of
/// them fails.
std::vector<std::pair<std::string, std::string>> without_libraries(const std::string& file_names);

/// The program on a terminal, converting in.txt into out.prn, with LPT1 on
/// the given printer and the further settings in its environment, run by
/// the wrapper command when one is given.
struct PrintRun {
    PrintRun(const std::string& input, const std::string& printer, const char* busy_limit = nullptr,
             const std::vector<std::pair<std::string, std::string>>& environment = {},
             const std::vector<std::string>& wrapper = {});

    /// The terminal as the program has drawn it so far.
    std::unique_ptr<VtermScreen> screen() const;
    /// Answers Y and the go-ahead key.
    void start_printing();

    TempDir directory;
    std::unique_ptr<ProgramRun> program;
};

/// Presses a key at the key prompt until the run ends (keys typed during its
/// pause do not count); the exit status, or -1 when the run did not end.
int answer_key_prompt(ProgramRun& program);

/// Answers Y and the go-ahead, then waits for the report, which must be the
/// last row, and answers its key prompt; the exit status.
int print_until_failure(PrintRun& run, const std::string& expected_report);

/// Answers Y and the go-ahead and waits for the run to end; true when it
/// ended in order with "PRINTING COMPLETE" as its last line.
bool print_to_completion(PrintRun& run);

}  // namespace wendrak::test_support

namespace wendrak::test_support {

/// The slack a timing check allows past its bound: more under a sanitizer,
/// which slows the program and its peers down.
std::chrono::milliseconds timing_slack();

/// Answers Y and the go-ahead, then waits for the report as
/// print_until_failure does; how long the report took from the go-ahead.
std::chrono::milliseconds timed_failure(PrintRun& run, const std::string& expected_report);

/// Checks that the run left the terminal as it found it: its modes, the
/// cursor shown, wrapping on, the whole screen scrolling, the pen normal.
void expect_terminal_put_back(const PrintRun& run);

}  // namespace wendrak::test_support
