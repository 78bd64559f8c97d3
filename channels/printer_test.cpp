#include "channels/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/support/pty_pair.h"

namespace wendrak {
namespace {

using namespace std::string_literals;
using test_support::PtyPair;

// The printer on a pty: what the device receives is read on the other side.
class PrinterOnPty : public ::testing::Test {
protected:
    void SetUp() override { setenv("WENDRAK_LPT1", pty.slave_path().c_str(), 1); }
    void TearDown() override {
        close_printer(printer);
        unsetenv("WENDRAK_LPT1");
    }

    // What the printer received for the lines, up to a last line that marks the end.
    std::string received_for(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) print_line(printer, line);
        print_line(printer, "#END#");
        std::string got = pty.read_until("#END#\r\n");
        const std::string end = "#END#\r\n";
        if (got.size() < end.size() || got.substr(got.size() - end.size()) != end) return "(incomplete) " + got;
        return got.substr(0, got.size() - end.size());
    }

    PtyPair pty;
    Printer printer;
};

TEST_F(PrinterOnPty, SendsEachLineByThePrinterByteRule) {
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

TEST_F(PrinterOnPty, OpensAtTheFirstByteAndAgainAfterClosing) {
    EXPECT_FALSE(printer_port_open(printer.port));
    print_line(printer, "one");
    EXPECT_TRUE(printer_port_open(printer.port));
    close_printer(printer);
    close_printer(printer);
    EXPECT_FALSE(printer_port_open(printer.port));
    // Closing sends nothing; the next line opens the device again.
    EXPECT_EQ("one\r\ntwo\r\n", received_for({"two"}));
}

}  // namespace
}  // namespace wendrak
