#include "platform/key_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendrak {
namespace {

using namespace std::string_literals;
using Units = std::vector<std::string>;

// The units that the bytes give, with the wait for the rest of a key passed at the end.
Units filtered(const std::string& bytes) {
    KeyFilter filter;
    Units units;
    for (const char byte : bytes) {
        for (std::string& unit : filter_key_byte(filter, byte)) units.push_back(std::move(unit));
    }
    for (std::string& unit : release_held(filter)) units.push_back(std::move(unit));
    EXPECT_FALSE(filter_holding(filter));
    return units;
}

TEST(KeyFilter, PassesWholeKeysAndDropsWhatIsNoKey) {
    struct Case {
        std::string sent;
        Units passed;
    };
    const Case cases[] = {
        {"ab\r\0"s, {"a", "b", "\r", "\0"s}},
        // UTF-8 characters whole; broken, overlong, surrogate or beyond Unicode: nothing.
        {"\xc3\xa9\xe2\x96\xa0", {"\xc3\xa9", "\xe2\x96\xa0"}},
        {"\xc3" "A", {"A"}}, {"\xa9\xff\xfe", {}}, {"\xc0\x80", {}}, {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}}, {"\xe2\x96", {}},
        // Esc, Alt with a key, Alt with Esc; a third Esc begins a new key.
        {"\x1b", {"\x1b"}}, {"\x1by", {"\x1by"}}, {"\x1b\xc3\xa9", {"\x1b\xc3\xa9"}},
        {"\x1b\x1b", {"\x1b\x1b"}}, {"\x1b\x1b\x1b", {"\x1b\x1b", "\x1b"}}, {"\x1b\x1b" "a", {"\x1b\x1b", "a"}},
        {"\x1b\x1b[A", {"\x1b\x1b[A"}},
        // Alt with the letter of an introducer, when nothing follows it.
        {"\x1bO", {"\x1bO"}}, {"\x1bP", {"\x1bP"}}, {"\x1bO\r", {"\x1bO", "\r"}}, {"\x1b[", {}},
        // The keys' control sequences, in 7-bit and 8-bit form.
        {"\x1b[A\x1b[1;5D\x1b[Z", {"\x1b[A", "\x1b[1;5D", "\x1b[Z"}},
        {"\x1b[3~\x1b[24;2~\x1b[27;5;97~\x1b[121;3u", {"\x1b[3~", "\x1b[24;2~", "\x1b[27;5;97~", "\x1b[121;3u"}},
        {"\x1bOP\x1bOj", {"\x1bOP", "\x1bOj"}}, {"\x9b" "A\x8fP", {"\x1b[A", "\x1bOP"}},
        // The Linux console's F1 and F5, as other terminals send them.
        {"\x1b[[A\x1b[[E", {"\x1bOP", "\x1b[15~"}}, {"\x1b[[Z", {"Z"}},
        // Sequences that are no key, or no key with the numbers it needs.
        {"\x1b[-D\x1b[ D\x1b[1-D\x9b-D", {}}, {"\x1b[>B\x1b[?A\x1b[=A", {}},
        {"\x1b[u\x1b[27~\x1b[27;5~\x1b[~", {}}, {"\x1b[;5A\x1b[1;A\x1b[1:5A\x1b[1;5;1A", {}},
        {"\x1b[25~\x1b[99999~\x1b[123456~\x1b[E\x1bOE\x1bO5A", {}},
        {"\x1b[" + std::string(300, '1') + "A", {}},
        {"\x1b[1", {}}, {"\x1bO5", {}}, {"\x1b[1\r", {"\r"}}, {"\x1b[1\x1b[B", {"\x1b[B"}},
        // Reports and markers that a terminal sends of its own: nothing; the keys between them are keys.
        {"\x1b[M !!x", {"x"}}, {"\x1b[<0;1;1Mx", {"x"}}, {"\x1b[I\x1b[O", {}},
        {"\x1b[200~ab\x1b[201~", {"a", "b"}},
        // Control strings up to their terminator.
        {"\x1b]0;title\x07x", {"x"}}, {"\x1bPq\x1b\\x", {"x"}}, {"\x1b_a\x1b\\\x1b^b\x1b\\x", {"x"}},
        {"\x9d" "abc\x07x", {"x"}}, {"\x1b]abc\x18x", {"x"}}, {"\x1b]abc\x1b[A", {"\x1b[A"}},
        {"\x1b]abc", {}}, {"\x1bPq", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        EXPECT_EQ(c.passed, filtered(c.sent));
    }
}

TEST(KeyFilter, ControlStringWithoutTerminatorGivesWayToKeys) {
    const Units units = filtered("\x1b]" + std::string(3000, 'A'));
    ASSERT_FALSE(units.empty());
    for (const std::string& unit : units) EXPECT_EQ("A", unit);
    EXPECT_LT(units.size(), 3000u);
}

TEST(KeyFilter, HoldsOnlyWhileAKeyIsUnfinished) {
    KeyFilter filter;
    EXPECT_TRUE(filter_key_byte(filter, '\x1b').empty());
    EXPECT_TRUE(filter_holding(filter));
    EXPECT_TRUE(filter_key_byte(filter, '[').empty());
    EXPECT_EQ(Units{"\x1b[A"}, filter_key_byte(filter, 'A'));
    EXPECT_FALSE(filter_holding(filter));
}

}  // namespace
}  // namespace wendrak
