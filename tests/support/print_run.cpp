/*
 * Runs the program in a temporary folder with a printer set through its environment, drives it
 * through its prompts and checks what it leaves on the terminal. A PrintRun starts the program at
 * once; the helpers then wait for each prompt before they send its key, and judge the final screen
 * only after waiting for the program's exit. Failed expectations are recorded by GoogleTest
 * without stopping the helper, so the later steps still run.
 */
#include "tests/support/print_run.h"

#include "tests/support/terminal_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace wendrak::test_support {

std::string print_report(const std::string& message) {
    return message + " in module WENDRAK  at address " +
           call_site_of_source(3, "app/print_pass.cpp", "print_line(run.channels.printer");
}

std::string close_report(const std::string& message) {
    return message + " in module WENDRAK  at address " +
           call_site_of_source(3, "app/print_pass.cpp", "close_all(run.channels);");
}

std::vector<std::pair<std::string, std::string>> without_libraries(const std::string& file_names) {
    // A sanitizer's run-time insists on coming first unless told otherwise.
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    return {{"LD_PRELOAD", WENDRAK_HIDE_LIBRARIES},
            {"HIDE_LIBRARIES", file_names},
            {"ASAN_OPTIONS", (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "verify_asan_link_order=0"}};
}

PrintRun::PrintRun(const std::string& input, const std::string& printer, const char* busy_limit,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::vector<std::string>& wrapper) {
    // The input has to be there before the last line starts the program, which is given its name
    // relative to this folder.
    write_file(directory.file("in.txt"), input);
    ProgramOptions options;
    options.arguments = {"in.txt", "out.prn"};
    options.directory = directory.path();
    options.wrapper = wrapper;
    options.environment = {{"WENDRAK_LPT1", printer}};
    if (busy_limit != nullptr) options.environment.emplace_back("WENDRAK_LPT1_TIMEOUT", busy_limit);
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    program = std::make_unique<ProgramRun>(options);
}

// Plays all output so far into a new terminal, so each call gives a picture of that moment.
std::unique_ptr<VtermScreen> PrintRun::screen() const {
    auto terminal = std::make_unique<VtermScreen>(25, 80);
    terminal->feed(program->terminal_output());
    return terminal;
}

void PrintRun::start_printing() {
    EXPECT_TRUE(program->wait_for_text(kQuestion));
    program->send("Y");
    EXPECT_TRUE(program->wait_for_text(kGoAhead));
    program->send(" ");
}

int answer_key_prompt(ProgramRun& program) {
    EXPECT_TRUE(program.wait_for_text("Hit any key to return to system"));
    return type_keys_until_exit(program);
}

int print_until_failure(PrintRun& run, const std::string& expected_report) {
    run.start_printing();
    EXPECT_TRUE(run.program->wait_for_text(expected_report, std::chrono::seconds(20)))
        << ::testing::PrintToString(run.program->terminal_output());
    const int status = answer_key_prompt(*run.program);
    EXPECT_EQ(expected_report, run.screen()->row_text(15));
    return status;
}

bool print_to_completion(PrintRun& run) {
    run.start_printing();
    const int status = run.program->wait_exit(std::chrono::seconds(20));
    EXPECT_EQ(0, status) << ::testing::PrintToString(run.program->terminal_output());
    // Both have to hold: an exit status of 0 and the message on row 14.
    return status == 0 && run.screen()->row_text(14) == "PRINTING COMPLETE";
}

}  // namespace wendrak::test_support

namespace wendrak::test_support {

// Code under AddressSanitizer runs slower, so it gets 3000 ms and not 700.
std::chrono::milliseconds timing_slack() {
#if defined(__SANITIZE_ADDRESS__)
    return std::chrono::milliseconds(3000);
#else
    return std::chrono::milliseconds(700);
#endif
}

// The steps of start_printing are repeated here because the clock has to start between the
// go-ahead prompt and its key: waiting for the prompts isn't counted. It stops once the report is
// seen, before the key prompt is answered.
std::chrono::milliseconds timed_failure(PrintRun& run, const std::string& expected_report) {
    EXPECT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("Y");
    EXPECT_TRUE(run.program->wait_for_text(kGoAhead));
    const auto started = std::chrono::steady_clock::now();
    run.program->send(" ");
    EXPECT_TRUE(run.program->wait_for_text(expected_report, std::chrono::seconds(20)))
        << ::testing::PrintToString(run.program->terminal_output());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(1, answer_key_prompt(*run.program));
    EXPECT_EQ(expected_report, run.screen()->row_text(15));
    expect_terminal_put_back(run);
    return took;
}

void expect_terminal_put_back(const PrintRun& run) { expect_terminal_restored(*run.program, *run.screen()); }

}  // namespace wendrak::test_support
