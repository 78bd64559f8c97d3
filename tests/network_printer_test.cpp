// Printers on the network end to end: the real program prints to a raw port
// that the test listens on, and meets the conditions such a printer has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fifo_reader.h"
#include "tests/support/print_run.h"
#include "tests/support/snmp_responder.h"
#include "tests/support/tcp_listener.h"

namespace wendrak::test_support {
namespace {

TEST(NetworkPrinter, NameThatReachesNoPrinterIsUnavailableWithNothingSent) {
    // One listener that would take any job stands behind all the names, and most of them carry its
    // live port, so a name wrongly accepted would show up as a connection.
    TcpListener printer(ListenerMode::take_all);
    const std::string port = std::to_string(printer.port());
    const std::vector<std::string> names = {
        "lpt1",
        "lpd://127.0.0.1:" + port + "/queue",
        "socket://:" + port,
        "socket://127.0.0.1:" + port + "/queue",
        "socket://127.0.0.1:" + port + "?status",
        "socket://127.0.0.1:0",
        "socket://127.0.0.1:65536",
        "ipp://127.0.0.1:" + port,
        "cups:two words",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        PrintRun run(kWorkedExample, name);
        EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
    }
    // Counted once after the loop, so it covers every name together.
    EXPECT_EQ(0, printer.connections());
}

// A report long enough to fill every buffer between the program and a
// printer that stops reading.
std::string long_report() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::string(60, static_cast<char>('A' + i % 26)) + "\r\n";
    return text;
}

TEST(NetworkPrinter, RawPortTakesTheJobAndItsEndBeforePrintingIsComplete) {
    TcpListener printer(ListenerMode::take_all);
    PrintRun run(kWorkedExample, printer.uri());
    EXPECT_TRUE(print_to_completion(run));
    // Everything received up to the program's close must match byte for byte, so this also proves
    // that the connection was ended.
    EXPECT_EQ(kPrintedExample, printer.wait_until_closed());
    EXPECT_EQ(1, printer.connections());
}

TEST(NetworkPrinter, RawPortTakesALongJobWhole) {
    TcpListener printer(ListenerMode::take_all);
    SnmpResponder agent(error_state_with({0, 2}));  // paper and toner low, which say nothing at once
    const std::string text = long_report();
    PrintRun run(text, printer.uri("?snmp&snmp-port=" + std::to_string(agent.port())));
    EXPECT_TRUE(print_to_completion(run));
    EXPECT_EQ(text, printer.wait_until_closed());
}

TEST(NetworkPrinter, RefusedConnectionIsDeviceTimeoutOnceTheLimitPasses) {
    // A refused connection is not reported as unavailable: it counts as a printer that may yet
    // answer, and the run gives up when the limit of 1 second is over.
    RefusedPort nobody;
    PrintRun run(kWorkedExample, "socket://127.0.0.1:" + std::to_string(nobody.port()), "1");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device timeout")));
}

TEST(NetworkPrinter, PrinterThatStopsReadingIsDeviceTimeout) {
    TcpListener printer(ListenerMode::never_read);
    // The long report matters here: a short one would fit into the buffers, and the run would then
    // fail at the close instead of while printing.
    PrintRun run(long_report(), printer.uri(), "1");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device timeout")));
}

TEST(NetworkPrinter, ResetWhileSendingIsDeviceIoErrorAfterTheBytesBeforeIt) {
    // 10000 bytes are 161 whole lines (9982 bytes) and 18 bytes of the next, so the reset falls
    // inside a line and far from the end of the report.
    constexpr std::size_t kTaken = 10000;
    TcpListener printer(ListenerMode::reset_after, kTaken);
    const std::string text = long_report();
    PrintRun run(text, printer.uri(), "1");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device I/O error")));
    EXPECT_EQ(text.substr(0, kTaken), printer.wait_until_closed());
}

TEST(NetworkPrinter, PrinterThatDoesNotCloseAtTheEndIsDeviceTimeoutAtTheClose) {
    TcpListener printer(ListenerMode::keep_open);
    PrintRun run(kWorkedExample, printer.uri(), "1");
    // The short example is sent in full, so the failure belongs to the close and carries the close
    // report, not the print report.
    EXPECT_EQ(1, print_until_failure(run, close_report("Device timeout")));
    EXPECT_EQ(std::string::npos, run.program->terminal_output().find("PRINTING COMPLETE"));
    EXPECT_EQ(kPrintedExample, printer.received());
}

TEST(NetworkPrinter, AgentThatReportsAConditionEndsTheRunBeforeAnyByte) {
    struct Case {
        // An initializer_list only refers to its numbers; they live as long as the cases array, so
        // a Case must not be kept beyond it.
        std::initializer_list<int> bits;
        std::string message;
    };
    const Case cases[] = {
        {{1}, "Out of paper"},       // no paper
        {{13}, "Out of paper"},      // input tray empty
        {{5}, "Device fault"},       // jammed
        {{4, 0}, "Device fault"},    // door open, paper low
        {{3}, "Device fault"},       // no toner
        {{6}, "Device timeout"},     // off-line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TcpListener printer(ListenerMode::take_all);
        // The agent and the printer's name are given the same word, "office".
        SnmpResponder agent(error_state_with(c.bits), "office");
        PrintRun run(kWorkedExample, printer.uri("?snmp=office&snmp-port=" + std::to_string(agent.port())), "1");
        EXPECT_EQ(1, print_until_failure(run, print_report(c.message)));
        // The agent is asked before the raw port is opened, so a reported condition leaves the
        // listener without even a connection.
        EXPECT_EQ(0, printer.connections());
        // Shows that the run ended on an answer from the agent; without this, the off-line case
        // could pass on a mere timeout.
        EXPECT_GE(agent.answered(), 1);
    }
}

TEST(NetworkPrinter, AgentIsAskedWhenTheJobStalls) {
    TcpListener printer(ListenerMode::never_read);
    // No condition is set, so the agent's answers give no other error and the stall itself is
    // reported as a timeout.
    SnmpResponder agent(error_state_with({}));
    PrintRun run(long_report(), printer.uri("?snmp&snmp-port=" + std::to_string(agent.port())), "1");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device timeout")));
    EXPECT_GE(agent.answered(), 2);  // before the first byte, and at the stall
    EXPECT_EQ(1, printer.connections());
}

// The preloaded dlopen compares whole file names after the last slash, so these must equal what
// the program opens, suffix included: "libcups.so" would not hide "libcups.so.2".
constexpr const char* kCups = "libcups.so.2";
constexpr const char* kSnmp = "libnetsnmp.so.40";

TEST(NetworkPrinter, RawPortAndFifoPrintWithNeitherLibraryInstalled) {
    const std::string both = std::string(kCups) + ":" + kSnmp;
    {
        TcpListener printer(ListenerMode::take_all);
        PrintRun run(kWorkedExample, printer.uri(), "5", without_libraries(both));
        EXPECT_TRUE(print_to_completion(run));
        EXPECT_EQ(kPrintedExample, printer.wait_until_closed());
    }
    TempDir folder;
    // The reader has to be there before the job is sent, since a FIFO without one is reported as
    // unavailable.
    FifoReader fifo(folder.file("lpt1"));
    PrintRun run(kWorkedExample, fifo.path(), "5", without_libraries(both));
    EXPECT_TRUE(print_to_completion(run));
    EXPECT_EQ(kPrintedExample, fifo.read_to_end());
}

TEST(NetworkPrinter, FormsThatNeedAMissingLibraryAreUnavailableWithNothingSent) {
    struct Case {
        std::string options;  // after the raw port's address; "ipp" for an IPP printer there
        const char* missing;
    };
    const Case cases[] = {
        {"?snmp", kSnmp},
        {"?snmp=office", kSnmp},
        {"ipp", kCups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " without " + c.missing);
        TcpListener printer(ListenerMode::take_all);
        const std::string name = c.options == "ipp"
                                     ? "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print"
                                     : printer.uri(c.options);
        PrintRun run(kWorkedExample, name, "5", without_libraries(c.missing));
        EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
        // The listener would have accepted, so zero connections means the missing library was
        // noticed before the printer was contacted.
        EXPECT_EQ(0, printer.connections());
    }
    // A queue name holds no address, so there is no listener to count on and the report is the
    // whole check.
    PrintRun queue(kWorkedExample, "cups:Office", "5", without_libraries(kCups));
    EXPECT_EQ(1, print_until_failure(queue, print_report("Device unavailable")));
}

}  // namespace
}  // namespace wendrak::test_support
