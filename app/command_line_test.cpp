#include "app/command_line.h"

#include <gtest/gtest.h>

namespace wendrak {
namespace {

TEST(CommandLine, SplitsTheTailIntoTwoArguments) {
    struct Case {
        std::string_view tail;
        int count;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {"", 0, "", ""},
        {"     ", 0, "", ""},
        {"report.txt out.prn", 2, "REPORT.TXT", "OUT.PRN"},
        {"\tA\t\tB  ", 2, "A", "B"},
        {"W X Y Z", 2, "W", "X"},                    // further arguments are ignored
        {"A,B", 1, "A,B", ""},                       // a comma is an ordinary byte
        {"\"my file\" other", 2, "\"MY", "FILE\""},  // quotes do not group
        {"a\x84x b", 2, "A\x84X", "B"},              // only a to z are raised
        {"one", 1, "ONE", ""},
        {"  lead trail  ", 2, "LEAD", "TRAIL"},
        {"a b\rc d", 2, "A", "B"},                   // the tail ends at its CR
        {"a\rb", 1, "A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.tail)));
        const ArgumentList list = split_command_line(c.tail, 2);
        EXPECT_EQ(c.count, list.count);
        EXPECT_EQ(c.first, list.strings[0]);
        EXPECT_EQ(c.second, list.strings[1]);
    }
}

TEST(CommandLine, TailSkipsBlanksButKeepsALeadingTab) {
    EXPECT_EQ("\tX", command_tail("  \tx"));
    EXPECT_EQ("AB", command_tail(std::string_view("ab\0cd", 5)));  // cut at a NUL
}

TEST(CommandLine, LongTailIsNotCut) {
    // The host passes names of any length; cutting the tail would silently
    // change the output file's name.
    const std::string input(100, 'i');
    const std::string output(100, 'o');
    const ArgumentList list = split_command_line(input + " " + output, 2);
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(std::string(100, 'O'), list.strings[1]);
}

}  // namespace
}  // namespace wendrak
