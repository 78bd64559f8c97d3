// CUPS queues and IPP printers end to end: the real program prints to a
// queue of a CUPS scheduler that the test starts for itself, by the queue's
// name and as an IPP printer, and meets the conditions its printer reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/print_run.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/tcp_listener.h"

namespace wendrak::test_support {
namespace {

// Job states as IPP numbers them, compared below with what the scheduler reports for a queue's
// newest job.
constexpr int kCanceled = 7;
constexpr int kCompleted = 9;

// GoogleTest builds a new fixture object for each test, so each has a scheduler of its own. That
// is why two tests can both add a queue named "held" without meeting each other's jobs.
class CupsPrinter : public ::testing::Test {
protected:
    // The environment comes from the fixture's scheduler, so the program talks to that one and not
    // to a CUPS server of the machine. The run is a local of the test body and is therefore
    // destroyed before the scheduler, which is a member of the fixture.
    std::unique_ptr<PrintRun> print_to(const std::string& printer, const char* limit = "1") {
        return std::make_unique<PrintRun>(kWorkedExample, printer, limit, cups.environment());
    }

    PrivateCupsd cups;
};

TEST_F(CupsPrinter, QueueByNameAndAsAnIppPrinterGetsTheJobExactly) {
    cups.add_queue("byname");
    cups.add_queue("byuri");
    // Each way of naming a printer gets its own queue, so the bytes and the job state read back at
    // the end of a round can only come from that round's run.
    const std::pair<std::string, std::string> printers[] = {
        {"byname", "cups:byname"},
        {"byuri", cups.printer_uri("byuri")},
    };
    for (const auto& [queue, printer] : printers) {
        SCOPED_TRACE(printer);
        auto run = print_to(printer);
        EXPECT_TRUE(print_to_completion(*run));
        EXPECT_EQ(kPrintedExample, cups.printed(queue));
        EXPECT_EQ(kCompleted, cups.newest_job_state(queue));
    }
}

TEST_F(CupsPrinter, UnsetPrinterIsTheServersDefaultDestinationWithoutAParallelPort) {
    struct stat port {};
    // A character device at /dev/lp0 would be a parallel port, and the default destination is
    // expected only without one. The mode is looked at only when stat succeeded; a plain file of
    // that name does not skip the test.
    if (stat("/dev/lp0", &port) == 0 && S_ISCHR(port.st_mode)) GTEST_SKIP() << "this machine has /dev/lp0";
    cups.add_queue("office");
    // The queue has to exist before it can be made the default. Without this step the server has
    // no default destination, which is the "cups:" case of QueuesThatTakeNoJob.
    cups.command("lpadmin -d office");
    auto run = print_to("");
    EXPECT_TRUE(print_to_completion(*run));
    EXPECT_EQ(kPrintedExample, cups.printed("office"));
}

TEST_F(CupsPrinter, ReasonsThePrinterReportsEndTheJobCancelled) {
    struct Case {
        std::string mode;
        std::string message;
    };
    const Case cases[] = {
        {"media-empty-error", "Out of paper"},
        {"media-needed", "Out of paper"},
        {"media-jam-error", "Device fault"},
        {"door-open-error", "Device fault"},
        {"offline-report", "Device timeout"},  // counts once nothing has changed for the limit
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Numbered from reason1 upwards, a fresh queue for each case, so the state awaited below
        // belongs to this case's job and not to one cancelled earlier.
        const std::string queue = "reason" + std::to_string(++number);
        cups.add_queue(queue, c.mode);
        auto run = print_to("cups:" + queue);
        EXPECT_EQ(1, print_until_failure(*run, close_report(c.message)));
        // Waited for instead of read once, as the scheduler may settle the job's state only after
        // the program has ended.
        EXPECT_EQ(kCanceled, cups.wait_job_state(queue, kCanceled));
    }
}

TEST_F(CupsPrinter, JobCancelledBySomeoneElseIsDeviceIoError) {
    cups.add_queue("held", "hold");
    auto run = print_to("cups:held");
    run->start_printing();
    // The cancel must find a job on the queue. Sent before the backend has started, it could come
    // too early, cancel nothing and leave the program following a job that is still held.
    ASSERT_TRUE(cups.wait_backend_started("held"));
    // The command is a client separate from the program under test, so the program learns of the
    // cancellation only from the job's state.
    cups.command("cancel -a held");
    EXPECT_TRUE(run->program->wait_for_text(close_report("Device I/O error")));
    // The program stops at a key prompt after its report and ends once that is answered, here with
    // status 1.
    EXPECT_EQ(1, answer_key_prompt(*run->program));
}

TEST_F(CupsPrinter, TerminationSignalWhileTheJobIsFollowedCancelsIt) {
    cups.add_queue("held", "hold");
    // A limit of 30 instead of the default 1 keeps the limit from running out on the held job
    // before the signal arrives; the test would then see a timeout instead of the signal's effect.
    auto run = print_to("cups:held", "30");
    run->start_printing();
    ASSERT_TRUE(cups.wait_backend_started("held"));
    run->program->signal(SIGTERM);
    // The shell's convention for an end by signal: SIGTERM is 15 on Linux, so the status is 143.
    EXPECT_EQ(128 + SIGTERM, run->program->wait_exit(std::chrono::seconds(10)));
    EXPECT_EQ(kCanceled, cups.wait_job_state("held", kCanceled));
}

TEST_F(CupsPrinter, QueuesThatTakeNoJob) {
    cups.add_queue("disabled");
    // A disabled queue still accepts jobs but does not print them, while a rejecting one takes no
    // new job at all. Hence the table expects a timeout for the first and "unavailable" for the
    // second, whether by name or by address.
    cups.command("cupsdisable disabled");
    cups.add_queue("rejecting");
    cups.command("cupsreject rejecting");
    RefusedPort nobody;
    const std::string no_server = "127.0.0.1:" + std::to_string(nobody.port());
    struct Case {
        std::string printer;
        std::string message;
        std::string server;
    };
    // The last two cases point CUPS_SERVER at a port that refuses connections. A queue name can be
    // resolved only through that server and is unavailable; the ipp address names its host itself
    // and ends in a timeout.
    const Case cases[] = {
        {"cups:disabled", "Device timeout", cups.server()},
        {cups.printer_uri("disabled"), "Device timeout", cups.server()},
        {"cups:rejecting", "Device unavailable", cups.server()},
        {cups.printer_uri("rejecting"), "Device unavailable", cups.server()},
        {"cups:unknown", "Device unavailable", cups.server()},
        {cups.printer_uri("unknown"), "Device unavailable", cups.server()},
        {"cups:", "Device unavailable", cups.server()},  // the server has no default destination
        {"cups:disabled", "Device unavailable", no_server},
        {"ipp://127.0.0.1:" + std::to_string(nobody.port()) + "/printers/disabled", "Device timeout", no_server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer + " on " + c.server);
        // The environment is written out here because the server differs by case. A home directory
        // that does not exist keeps a user's own CUPS settings, such as a personal default
        // printer, from changing the result, above all for "cups:".
        PrintRun run(kWorkedExample, c.printer, "1", {{"CUPS_SERVER", c.server}, {"HOME", "/nonexistent"}});
        EXPECT_EQ(1, print_until_failure(run, print_report(c.message)));
    }
    // IPP job states start at 3, so 0 means that the queue holds no job. This matters most for the
    // disabled queue: a job left there would print as soon as somebody enabled it.
    EXPECT_EQ(0, cups.newest_job_state("disabled"));
    EXPECT_EQ(0, cups.newest_job_state("rejecting"));
}

}  // namespace
}  // namespace wendrak::test_support
