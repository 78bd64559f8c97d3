// IPP printers that misbehave, end to end: the real program prints to an
// IPP server of the test's own that redirects, asks for a password, is busy,
// never answers or answers what cannot be read. Each run ends by itself
// within the limit with the error that says what happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/ipp_test_server.h"
#include "tests/support/print_run.h"

namespace wendrak::test_support {
namespace {

using std::chrono::milliseconds;
using Kind = IppScript::Kind;

constexpr const char* kLimitSetting = "1.5";
constexpr milliseconds kLimit{1500};

IppScript http_answer(const std::string& status) { return {Kind::http_status, IPP_STATUS_OK, status, -1}; }
IppScript ipp_answer(ipp_status_t status, int times = -1) { return {Kind::ipp_status, status, "", times}; }
IppScript kind(Kind k) { return {k, IPP_STATUS_OK, "", -1}; }

// The run ends with the report at once: well before the limit.
void expect_at_once(milliseconds took) { EXPECT_LT(took, kLimit) << took.count() << " ms"; }

// The run ends with the report once the limit has passed, and not much later.
void expect_at_limit(milliseconds took) {
    EXPECT_GE(took, kLimit - milliseconds(100)) << took.count() << " ms";
    EXPECT_LE(took, kLimit + timing_slack()) << took.count() << " ms";
}

// Redirects are followed nowhere, a demand for TLS is met once, a password
// is never asked of the user.
TEST(IppServer, AnswersThatCannotBeUsedAreUnavailableAtOnceWithNothingPrinted) {
    const std::string elsewhere = "\r\nLocation: http://127.0.0.1:1/ipp/print";
    struct Case {
        ipp_op_t operation;
        IppScript script;
    };
    const Case cases[] = {
        {IPP_OP_GET_PRINTER_ATTRIBUTES, http_answer("301 Moved Permanently" + elsewhere)},
        {IPP_OP_GET_PRINTER_ATTRIBUTES, http_answer("302 Found" + elsewhere)},
        {IPP_OP_GET_PRINTER_ATTRIBUTES, http_answer("303 See Other" + elsewhere)},
        {IPP_OP_GET_PRINTER_ATTRIBUTES, http_answer("307 Temporary Redirect" + elsewhere)},
        {IPP_OP_CREATE_JOB, http_answer("302 Found" + elsewhere)},
        {IPP_OP_GET_PRINTER_ATTRIBUTES,
         http_answer("426 Upgrade Required\r\nUpgrade: TLS/1.2, HTTP/1.1\r\nConnection: Upgrade")},
        {IPP_OP_CREATE_JOB, http_answer("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"printer\"")},
        {IPP_OP_GET_PRINTER_ATTRIBUTES, kind(Kind::malformed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ippOpString(c.operation) + (" " + c.script.http));
        IppTestServer printer;
        printer.script(c.operation, c.script);
        PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
        expect_at_once(timed_failure(run, print_report("Device unavailable")));
        EXPECT_EQ(1, printer.requests(c.operation));
        EXPECT_EQ(std::string::npos, run.program->terminal_output().find("assword"));
        EXPECT_EQ(0, printer.requests(IPP_OP_SEND_DOCUMENT));
        EXPECT_EQ(0, printer.job_state());
    }
}

TEST(IppServer, BusyPrinterIsAskedAgainUntilTheLimit) {
    for (const ipp_status_t status :
         {IPP_STATUS_ERROR_BUSY, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, IPP_STATUS_ERROR_TEMPORARY}) {
        SCOPED_TRACE(ippErrorString(status));
        for (const ipp_op_t operation : {IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_JOB}) {
            SCOPED_TRACE(ippOpString(operation));
            IppTestServer printer;
            printer.script(operation, ipp_answer(status));
            PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
            expect_at_limit(timed_failure(run, print_report("Device timeout")));
            EXPECT_GE(printer.requests(operation), 2);  // about once a second
            EXPECT_LE(printer.requests(operation), 4);
            EXPECT_EQ(0, printer.job_state());
        }
    }
}

TEST(IppServer, PrinterBusyForAWhilePrintsTheJob) {
    IppTestServer printer;
    printer.script(IPP_OP_CREATE_JOB, ipp_answer(IPP_STATUS_ERROR_BUSY, 1));
    PrintRun run(kWorkedExample, printer.uri(), "5");
    EXPECT_TRUE(print_to_completion(run));
    EXPECT_EQ(kPrintedExample, printer.document());
    EXPECT_EQ(2, printer.requests(IPP_OP_CREATE_JOB));
    EXPECT_EQ(IPP_JSTATE_COMPLETED, printer.job_state());
}

TEST(IppServer, BusyAnswerToTheDocumentIsDeviceTimeoutAndTheJobCancelled) {
    IppTestServer printer;
    printer.script(IPP_OP_SEND_DOCUMENT, ipp_answer(IPP_STATUS_ERROR_BUSY));
    PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
    expect_at_once(timed_failure(run, close_report("Device timeout")));
    EXPECT_EQ(1, printer.requests(IPP_OP_SEND_DOCUMENT));  // the bytes went: not sent again
    EXPECT_EQ(IPP_JSTATE_CANCELED, printer.job_state());
}

TEST(IppServer, JobThatShowsNoProgressIsDeviceTimeoutAndCancelled) {
    for (const ipp_jstate_t state : {IPP_JSTATE_PENDING, IPP_JSTATE_PROCESSING}) {
        SCOPED_TRACE(state);
        IppTestServer printer;
        printer.job_stays(state);
        PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
        expect_at_limit(timed_failure(run, close_report("Device timeout")));
        EXPECT_EQ(kPrintedExample, printer.document());
        EXPECT_EQ(IPP_JSTATE_CANCELED, printer.job_state());
    }
}

TEST(IppServer, RequestNeverAnsweredIsDeviceTimeoutAtTheLimit) {
    {
        IppTestServer printer;
        printer.script(IPP_OP_CREATE_JOB, kind(Kind::never_answer));
        PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
        expect_at_limit(timed_failure(run, print_report("Device timeout")));
        EXPECT_EQ(0, printer.requests(IPP_OP_SEND_DOCUMENT));
    }
    IppTestServer printer;
    printer.script(IPP_OP_SEND_DOCUMENT, kind(Kind::never_answer));
    PrintRun run(kWorkedExample, printer.uri(), kLimitSetting);
    expect_at_limit(timed_failure(run, close_report("Device timeout")));
    EXPECT_EQ(IPP_JSTATE_CANCELED, printer.job_state());  // cancelled on a connection of its own
}

TEST(IppServer, StopSignalEndsEveryWaitWithinASecond) {
    struct Case {
        std::string what;
        ipp_op_t operation;
        IppScript script;
    };
    const Case cases[] = {
        {"never answered", IPP_OP_CREATE_JOB, kind(Kind::never_answer)},
        {"busy", IPP_OP_CREATE_JOB, ipp_answer(IPP_STATUS_ERROR_BUSY)},
        {"document never answered", IPP_OP_SEND_DOCUMENT, kind(Kind::never_answer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IppTestServer printer;
        printer.script(c.operation, c.script);
        PrintRun run(kWorkedExample, printer.uri(), "30");
        run.start_printing();
        ASSERT_TRUE(eventually([&] { return printer.requests(c.operation) > 0; }));
        const auto signalled = std::chrono::steady_clock::now();
        run.program->signal(SIGTERM);
        EXPECT_EQ(128 + SIGTERM, run.program->wait_exit(std::chrono::seconds(10)));
        EXPECT_LE(std::chrono::steady_clock::now() - signalled, milliseconds(1000) + timing_slack());
        expect_terminal_put_back(run);
    }
}

// The printer named as ipps:// speaks plain HTTP: the TLS handshake gets no
// answer, and the library's own wait for it is cut at the limit. The first
// bytes the server gets are the handshake's.
std::string as_ipps(const IppTestServer& printer) { return "ipps" + printer.uri().substr(3); }

TEST(IppServer, IppsNameForAPlainHttpPrinterIsDeviceTimeoutAtTheLimit) {
    IppTestServer printer;
    PrintRun run(kWorkedExample, as_ipps(printer), kLimitSetting);
    expect_at_limit(timed_failure(run, print_report("Device timeout")));
    EXPECT_EQ(0, printer.requests(IPP_OP_GET_PRINTER_ATTRIBUTES));
    EXPECT_EQ(0, printer.job_state());
}

TEST(IppServer, StopSignalEndsTheTlsHandshakeWithinASecond) {
    IppTestServer printer;
    PrintRun run(kWorkedExample, as_ipps(printer), "30");
    run.start_printing();
    ASSERT_TRUE(eventually([&] { return printer.received() > 0; }));
    const auto signalled = std::chrono::steady_clock::now();
    run.program->signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.program->wait_exit(std::chrono::seconds(20)));
    EXPECT_LE(std::chrono::steady_clock::now() - signalled, milliseconds(1000) + timing_slack());
    expect_terminal_put_back(run);
}

}  // namespace
}  // namespace wendrak::test_support
