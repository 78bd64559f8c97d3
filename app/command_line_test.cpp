#include "app/command_line.h"

#include <gtest/gtest.h>

namespace wendrak {
namespace {

TEST(CommandLine, EachHostArgumentIsOneArgument) {
    struct Case {
        std::vector<std::string> host;
        int count;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {{}, 0, "", ""},
        {{"report.txt", "out.prn"}, 2, "REPORT.TXT", "OUT.PRN"},
        {{"W", "X", "Y", "Z"}, 2, "W", "X"},              // further arguments are ignored
        {{"A,B"}, 1, "A,B", ""},                           // a comma is an ordinary byte
        {{"a\x84x", "b"}, 2, "A\x84X", "B"},               // only a to z are raised
        {{"one"}, 1, "ONE", ""},
        // A blank or tab never parts an argument: the name holding it is
        // refused when it is opened.
        {{"my report.txt", "out.prn"}, 2, "MY REPORT.TXT", "OUT.PRN"},
        {{"in.txt out.prn"}, 1, "IN.TXT OUT.PRN", ""},      // one argument: the usage line
        {{"\tA", " B "}, 2, "\tA", " B "},
        {{"\"my file\"", "other"}, 2, "\"MY FILE\"", "OTHER"},
        {{"a\rb", "c"}, 2, "A\rB", "C"},                   // a CR is refused at the open too
        {{"", "out.prn"}, 2, "", "OUT.PRN"},               // an empty argument is an empty name
        {{"in.txt", ""}, 2, "IN.TXT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.host));
        const ArgumentList list = command_arguments(c.host, 2);
        EXPECT_EQ(c.count, list.count);
        EXPECT_EQ(c.first, list.strings[0]);
        EXPECT_EQ(c.second, list.strings[1]);
    }
}

TEST(CommandLine, FewerArgumentsWhenFewerAreAskedFor) {
    const std::vector<std::string> host = {"a", "b"};
    EXPECT_EQ(0, command_arguments(host, 0).count);
    const ArgumentList one = command_arguments(host, 1);
    EXPECT_EQ(1, one.count);
    EXPECT_EQ("A", one.strings[0]);
    EXPECT_EQ("", one.strings[1]);
}

TEST(CommandLine, LongArgumentIsNotCut) {
    // The host passes names of any length; cutting one would silently
    // change the output file's name.
    const ArgumentList list = command_arguments({std::string(100, 'i'), std::string(200, 'o')}, 2);
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(std::string(200, 'O'), list.strings[1]);
}

}  // namespace
}  // namespace wendrak
