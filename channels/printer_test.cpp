#include "channels/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_test_support.h"
#include "channels/printer_connection.h"
#include "platform/printers/fake_printer.h"

namespace wendrak {
namespace {

using namespace std::string_literals;
using test_support::error_of;

// The printer connection on a fake printer that keeps what it receives.
class PrinterOnFake : public ::testing::Test {
protected:
    PrinterOnFake() { printer.factory = &fake; }

    // What the printer received for the lines.
    std::string received_for(const std::vector<std::string>& lines) {
        const std::size_t before = fake.received.size();
        for (const std::string& line : lines) print_line(printer, line);
        return fake.received.substr(before);
    }

    FakePrinter fake;
    Printer printer;
};

TEST_F(PrinterOnFake, SendsEachLineByThePrinterByteRule) {
    const std::string a80(80, 'A');
    const std::string b80(80, 'B');
    struct Case {
        std::vector<std::string> lines;
        std::string received;
    };
    const Case cases[] = {
        {{""}, "\r\n"},
        {{"Alpha", "Beta"}, "Alpha\r\nBeta\r\n"},
        {{"\x0c"}, "\x0c\r\n"},
        {{"\0"s}, "\0\r\n"s},
        // The line break follows the 80th printable byte at once; the line end follows it.
        {{a80}, a80 + "\r\n\r\n"},
        {{a80 + b80}, a80 + "\r\n" + b80 + "\r\n\r\n"},
        {{a80 + "C"}, a80 + "\r\nC\r\n"},
        {{a80, "C"}, a80 + "\r\n\r\nC\r\n"},
        // A CR inside a text gets its LF and restarts the count; an LF alone does neither.
        {{"AB\rCD"}, "AB\r\nCD\r\n"},
        {{"AB\nCD"}, "AB\nCD\r\n"},
        {{"AB\r\nCD"}, "AB\r\n\nCD\r\n"},
        {{std::string(40, 'A') + "\r" + b80}, std::string(40, 'A') + "\r\n" + b80 + "\r\n\r\n"},
        {{std::string(40, 'A') + "\n" + std::string(40, 'B')},
         std::string(40, 'A') + "\n" + std::string(40, 'B') + "\r\n\r\n"},
        // Control bytes reach the printer as they are and do not count.
        {{"\t\x0c\0\x1a\x1b"s + a80}, "\t\x0c\0\x1a\x1b"s + a80 + "\r\n\r\n"},
        // Backspace takes one back, but never below the first column.
        {{"X\x08" + b80}, "X\x08" + b80 + "\r\n\r\n"},
        {{"\x08\x08" + b80}, "\x08\x08" + b80 + "\r\n\r\n"},
        {{"XY\x08" + std::string(79, 'B')}, "XY\x08" + std::string(79, 'B') + "\r\n\r\n"},
        // Bytes from 80h up are printable.
        {{"\xff" + std::string(79, '\x80')}, "\xff" + std::string(79, '\x80') + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines));
        EXPECT_EQ(c.received, received_for(c.lines));
        EXPECT_EQ(0, printer.column);
    }
}

TEST_F(PrinterOnFake, OpensAtTheFirstByteAndAgainAfterClosing) {
    EXPECT_FALSE(printer_connected(printer));
    print_line(printer, "one");
    EXPECT_TRUE(printer_connected(printer));
    EXPECT_EQ(1, fake.opens);
    close_printer(printer);
    close_printer(printer);
    EXPECT_FALSE(printer_connected(printer));
    EXPECT_EQ(1, fake.finishes);
    // Closing sends nothing; the next line opens the printer again.
    EXPECT_EQ("two\r\n", received_for({"two"}));
    EXPECT_EQ("one\r\ntwo\r\n", fake.received);
    EXPECT_EQ(2, fake.opens);
}

TEST_F(PrinterOnFake, SendsEachLineInOneWrite) {
    received_for({"Alpha", std::string(200, 'B'), ""});
    EXPECT_EQ(3, fake.writes);
}

TEST_F(PrinterOnFake, PrinterThatDoesNotOpenRaisesItsConditionAndStaysClosed) {
    struct Case {
        std::uint8_t condition;
        ErrorCode code;
    };
    const Case cases[] = {
        {critical::unknown_unit, 68},     // no such printer, or a mis-set busy limit
        {critical::not_ready, 24},        // it does not answer within the limit
        {critical::out_of_paper, 27},
        {critical::write_fault, 25},
        {critical::general_failure, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.condition));
        fake.refuse_open = printer_condition(c.condition);
        EXPECT_EQ(c.code, error_of([&] { print_line(printer, "text"); }));
        EXPECT_FALSE(printer_connected(printer));
    }
    EXPECT_EQ("", fake.received);
    EXPECT_EQ(0, fake.opens);
}

TEST_F(PrinterOnFake, ByteThePrinterDoesNotTakeRaisesItsConditionAfterTheBytesBeforeIt) {
    print_line(printer, "one");
    fake.takes_only = 2;
    fake.write_failure = printer_condition(critical::out_of_paper);
    EXPECT_EQ(27, error_of([&] { print_line(printer, "two"); }));
    EXPECT_EQ("one\r\ntw", fake.received);
    // The run's end gives the job up: the printer is cancelled, not finished.
    abandon_printer(printer);
    EXPECT_FALSE(printer_connected(printer));
    EXPECT_EQ(1, fake.abandons);
    EXPECT_EQ(0, fake.finishes);
    close_printer(printer);
    EXPECT_EQ(0, fake.finishes);
}

TEST_F(PrinterOnFake, ConditionAtTheEndOfTheJobIsRaisedWithTheConnectionClosed) {
    print_line(printer, "one");
    fake.finish_status = printer_condition(critical::not_ready);
    EXPECT_EQ(24, error_of([&] { close_printer(printer); }));
    EXPECT_FALSE(printer_connected(printer));
    EXPECT_FALSE(fake.open_now);
    abandon_printer(printer);
    EXPECT_EQ(0, fake.abandons);
}

TEST_F(PrinterOnFake, StopSignalWhileTheJobEndsLeavesItToBeAbandoned) {
    constexpr ErrorCode kSigterm = 15;
    print_line(printer, "one");
    fake.stop_while_finishing = RunError{StopKind::signal, kSigterm, {}};
    try {
        close_printer(printer);
        ADD_FAILURE() << "the stop signal passes through";
    } catch (const RunError& stop) {
        EXPECT_EQ(StopKind::signal, stop.kind);
    }
    EXPECT_TRUE(printer_connected(printer));
    abandon_printer(printer);
    EXPECT_FALSE(printer_connected(printer));
    EXPECT_EQ(1, fake.abandons);
    EXPECT_EQ(0, fake.finishes);
}

TEST_F(PrinterOnFake, AbandoningWithoutAJobDoesNothing) {
    abandon_printer(printer);
    close_printer(printer);
    EXPECT_EQ(0, fake.opens);
    EXPECT_EQ(0, fake.abandons);
    EXPECT_EQ(0, fake.finishes);
}

}  // namespace
}  // namespace wendrak
