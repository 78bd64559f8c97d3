/*
 * Reads the catalogue block record by record with its own loop, then checks lookups and the report
 * texts composed from them. The expected strings are spelled out in full, so a changed catalogue
 * text or separator shows up here.
 */
#include "runtime/message_catalogue.h"

#include <gtest/gtest.h>

#include "runtime/report_text.h"

namespace wendrak {
namespace {

TEST(MessageCatalogue, BlockHoldsEveryTextInOrder) {
    const std::string_view block = message_block();
    ASSERT_EQ("<<FMSG>>", block.substr(0, 8));
    int count = 0;
    unsigned previous = 0;
    std::size_t at = 8;
    for (;;) {
        const unsigned number = static_cast<unsigned char>(block[at]) |
                                static_cast<unsigned char>(block[at + 1]) << 8;
        const std::size_t end = block.find('\0', at + 2);
        ASSERT_NE(std::string_view::npos, end);
        at = end + 1;
        if (number == 0xFFFF) break;
        // Strictly greater, so a duplicate number fails as well as one out of order.
        EXPECT_GT(number, previous);
        previous = number;
        ++count;
    }
    // The loop leaves at the end record before counting it, so this is the number of real texts
    // and must change whenever the table gains or loses one.
    EXPECT_EQ(74, count);
    // The position has already moved past the end record's NUL, so equality means no bytes follow
    // it.
    EXPECT_EQ(block.size(), at);
}

TEST(MessageCatalogue, LooksUpTextsByNumberAndCode) {
    struct Case {
        unsigned number;
        std::string_view text;
    };
    const Case cases[] = {
        {53, "File not found"},
        {0x1035, "File not found"},
        {5, "Illegal function call"},
        {27, "Out of paper"},
        {61, "Disk full"},
        {75, "Path/File access error"},
        {1, "Unprintable error"},        // codes without a text
        {60, "Unprintable error"},
        {254, "Unprintable error"},
        {0, "Unprintable error"},
        {0xFFFF, "Unprintable error"},   // the end record is no text
        {0x8001, "Bytes free\r"},
        {0x9400, "No line number in "},
        {0x9007, "Out of stack space"},
        {0x9802, "Out of memory"},
        {0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
        {0x9AFF, "\r\nrun-time error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(c.text, message_text(static_cast<MessageNumber>(c.number)));
    }
}

// The two blanks before "at" come from the module name's trailing blank and the leading blank of "
// at address ".
TEST(ErrorReport, LineNamesMessageModuleAndCallSite) {
    EXPECT_EQ("File not found in module WENDRAK  at address 1F2E:0125",
              error_report_line(53, CallSite{0x1F2E, 0x125}));
    EXPECT_EQ("Unprintable error in module WENDRAK  at address 0002:000A",
              error_report_line(60, CallSite{2, 10}));
    // 9007h lies below the start-up class at 9800h, so it still gets a location, here that of a
    // default CallSite.
    EXPECT_EQ("Out of stack space in module WENDRAK  at address 0000:0000",
              error_report_line(0x9007, CallSite{}));
    // Start-up errors have no location.
    EXPECT_EQ("Requires DOS 2.10 or later", error_report_line(0x9800, CallSite{1, 2}));
}

TEST(ErrorReport, FatalFailureText) {
    EXPECT_EQ("\r\nrun-time error R6000\r\n- stack overflow\r\n", fatal_report_text(0));
    EXPECT_EQ("\r\nrun-time error R6003\r\n- integer divide by 0\r\n", fatal_report_text(3));
}

}  // namespace
}  // namespace wendrak
