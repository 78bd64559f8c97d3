// IPP printers and CUPS queues that this project did not write, end to end:
// the CUPS project's IPP Everywhere printer simulator and a CUPS scheduler
// of the test's own, each started by the test on a free port of the
// loopback. A job the printer takes prints; a job that shows no progress, a
// queue that asks for a password and a server that freezes in the middle
// of a job each end the run by themselves within the limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/ipp_eve_printer.h"
#include "tests/support/print_run.h"
#include "tests/support/private_cupsd.h"

namespace wendrak::test_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCanceled = 7;
constexpr int kCompleted = 9;

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Freezes the server (SIGSTOP) once the job prints and shows progress, and
// checks that the run ends with "Device timeout" by the limit after the
// last progress it saw: the progress came every fraction of a second, so no
// earlier than that, and with the cancel that a frozen server cannot take
// (a second at most), no later than the limit plus a second.
void expect_frozen_server_times_out(PrintRun& run, pid_t server, milliseconds limit) {
    // Progress keeps the job going past the limit.
    EXPECT_FALSE(run.program->wait_for_text("Device", limit + milliseconds(500)));
    ASSERT_EQ(0, kill(server, SIGSTOP));
    const Clock::time_point frozen = Clock::now();
    const std::string report = close_report("Device timeout");
    EXPECT_TRUE(run.program->wait_for_text(report, std::chrono::seconds(20)))
        << ::testing::PrintToString(run.program->terminal_output());
    const milliseconds took = since(frozen);
    kill(server, SIGCONT);
    EXPECT_GE(took, limit - milliseconds(800)) << took.count() << " ms";
    EXPECT_LE(took, limit + milliseconds(1000) + timing_slack()) << took.count() << " ms";
    EXPECT_EQ(1, answer_key_prompt(*run.program));
    EXPECT_EQ(report, run.screen()->row_text(15));
    expect_terminal_put_back(run);
}

TEST(IppEvePrinter, JobPrintsExactlyAndCompletes) {
    IppEvePrinter printer;
    PrintRun run(kWorkedExample, printer.uri(), "5");
    EXPECT_TRUE(print_to_completion(run));
    EXPECT_EQ(kPrintedExample, printer.printed());
    EXPECT_EQ(kCompleted, printer.wait_job_state(kCompleted));
    expect_terminal_put_back(run);
}

// A job that takes 12 s and reports nothing meanwhile, with a limit of 3 s.
TEST(IppEvePrinter, JobThatShowsNoProgressForTheLimitIsDeviceTimeoutAndCancelled) {
    constexpr milliseconds kLimit{3000};
    IppEvePrinter printer(EveJob::slow);
    PrintRun run(kWorkedExample, printer.uri(), "3");
    const milliseconds took = timed_failure(run, close_report("Device timeout"));
    EXPECT_GE(took, kLimit - milliseconds(100)) << took.count() << " ms";
    EXPECT_LE(took, kLimit + timing_slack()) << took.count() << " ms";
    EXPECT_EQ(kPrintedExample, printer.printed());
    EXPECT_EQ(kCanceled, printer.wait_job_state(kCanceled));
}

TEST(IppEvePrinter, PrinterFrozenInTheMiddleOfTheJobIsDeviceTimeoutAtTheLimit) {
    IppEvePrinter printer(EveJob::progress);
    PrintRun run(kWorkedExample, printer.uri(), "2");
    run.start_printing();
    ASSERT_TRUE(printer.wait_command_started());
    expect_frozen_server_times_out(run, printer.pid(), milliseconds(2000));
}

class CupsPeer : public ::testing::Test {
protected:
    PrivateCupsd cups;
};

// Neither by the queue's name nor as an IPP printer does a password get
// asked for: the run stops at once, before a job exists.
TEST_F(CupsPeer, QueueThatAsksForAPasswordIsUnavailableAtOnceWithNothingPrinted) {
    cups.add_queue("locked");
    cups.ask_password("locked");
    for (const std::string& printer : {std::string("cups:locked"), cups.printer_uri("locked")}) {
        SCOPED_TRACE(printer);
        PrintRun run(kWorkedExample, printer, "1.5", cups.environment());
        const milliseconds took = timed_failure(run, print_report("Device unavailable"));
        EXPECT_LT(took, milliseconds(1500)) << took.count() << " ms";
        EXPECT_EQ(std::string::npos, run.program->terminal_output().find("assword"));
        EXPECT_EQ(0, cups.newest_job_state("locked"));
    }
}

TEST_F(CupsPeer, SchedulerFrozenInTheMiddleOfTheJobIsDeviceTimeoutAtTheLimit) {
    cups.add_queue("frozen", "progress");
    PrintRun run(kWorkedExample, "cups:frozen", "2", cups.environment());
    run.start_printing();
    ASSERT_TRUE(cups.wait_backend_started("frozen"));
    expect_frozen_server_times_out(run, cups.pid(), milliseconds(2000));
}

}  // namespace
}  // namespace wendrak::test_support
