#include "console/key_filter.h"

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
        {"\x1bO", {"\x1bO"}}, {"\x1bP", {"\x1bP"}}, {"\x1bX", {"\x1bX"}}, {"\x1bO\r", {"\x1bO", "\r"}},
        {"\x1b[", {}},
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
        // F3 in the forms terminals send for it, with modifiers 2 to 16 (also
        // what a cursor position report for row 1 at those columns looks like).
        {"\x1b[R\x1bOR\x9bR", {"\x1b[R", "\x1bOR", "\x1b[R"}},
        {"\x1b[1;2R\x1b[1;16R\x1b\x1b[1;5R", {"\x1b[1;2R", "\x1b[1;16R", "\x1b\x1b[1;5R"}},
        // Any other numbers are a cursor position report: nothing.
        {"\x1b[24;1R\x9b" "24;80R\x1b[1;1R\x1b[1;17R\x1b[2;5R\x1b[1R\x1b[5R\x1b[1;5;1R\x1b[?24;1R", {}},
        // Reports and markers that a terminal sends of its own: nothing; the keys between them are keys.
        {"\x1b[M !!x", {"x"}}, {"\x1b[<0;1;1Mx", {"x"}}, {"\x1b[I\x1b[O", {}},
        {"\x1b[200~ab\x1b[201~", {"a", "b"}},
        // Control strings up to their terminator.
        {"\x1b]0;title\x07x", {"x"}}, {"\x1bPq\x1b\\x", {"x"}}, {"\x1b_a\x1b\\\x1b^b\x1b\\x", {"x"}},
        {"\x9d" "abc\x07x", {"x"}}, {"\x1b]abc\x18x", {"x"}}, {"\x1b]abc\x1b[A", {"\x1b[A"}},
        {"\x1b]abc", {}}, {"\x1bPq", {}}, {"\x1bX" "abc\x1b\\x\x98" "abc\x9cy", {"x", "y"}},
        // BEL ends an OSC only; in the other strings it is text.
        {"\x1bPq\x07x\x1b\\y\x9f" "a\x07x\x9cz", {"y", "z"}},
        // The 8-bit terminator ends a string opened in either form, and the 7-bit one too.
        {"\x1b]0;t\x9cx\x90q\x9cy\x9d" "0;t\x1b\\z", {"x", "y", "z"}},
        // A continuation byte of a character in the string's text is no terminator.
        {"\x1b]l\xc3\x9c" "ber\x9cx\x9d" "\xe2\x9c\x9c\x07y", {"x", "y"}},
        // The 8-bit form of an introducer ends the string as an Esc does.
        {"\x9d" "abc\x9b" "A\x1bPabc\x8fP\x90" "abc\x9d" "0\x07x", {"\x1b[A", "\x1bOP", "x"}},
        // An Esc pressed in a string that never ends is the Esc key, or begins the next key.
        {"\x1b]abc\x1b", {"\x1b"}}, {"\x9d" "abc\x1by", {"\x1by"}}, {"\x1b]\x1b\x1b", {"\x1b\x1b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        EXPECT_EQ(c.passed, filtered(c.sent));
    }
}

TEST(KeyFilter, ControlStringOfAnyLengthEndsOnlyAtItsTerminator) {
    struct Opener {
        std::string bytes;
        bool bell_ends;  // an OSC
    };
    const Opener openers[] = {
        {"\x1b]52;c;", true}, {"\x9d" "52;c;", true}, {"\x1bP", false}, {"\x90", false}, {"\x1bX", false},
        {"\x98", false},      {"\x1b^", false},        {"\x9e", false},  {"\x1b_", false}, {"\x9f", false},
    };
    struct Terminator {
        std::string bytes;
        Units passed;  // with the key typed after it
    };
    const Terminator terminators[] = {
        {"\x1b\\", {"n"}}, {"\x9c", {"n"}}, {"\x18", {"n"}}, {"\x1a", {"n"}},
        {"\x1b[A", {"\x1b[A", "n"}}, {"\x9b" "B", {"\x1b[B", "n"}}, {"\x1b" "a", {"\x1b" "a", "n"}},
    };
    // Longer than any limit a decoder might set, and far longer; the text
    // after the introducer arrives in reads of many sizes, with the wait for
    // a key passing after each.
    const std::size_t lengths[] = {1025, 1400, 30000};
    const std::size_t pieces[] = {1, 7, 1000, 4096};
    for (const Opener& opener : openers) {
        std::vector<Terminator> ends(std::begin(terminators), std::end(terminators));
        ends.push_back({"\x07", opener.bell_ends ? Units{"n"} : Units{}});
        for (const Terminator& end : ends) {
            for (const std::size_t length : lengths) {
                for (const std::size_t piece : pieces) {
                    SCOPED_TRACE(::testing::PrintToString(opener.bytes) + " " + std::to_string(length) + " in reads of " +
                                 std::to_string(piece) + " then " + ::testing::PrintToString(end.bytes));
                    const std::string text(length, 'y');
                    KeyFilter filter;
                    Units units;
                    for (const char byte : opener.bytes) EXPECT_TRUE(filter_key_byte(filter, byte).empty());
                    for (std::size_t at = 0; at < text.size(); at += piece) {
                        for (const char byte : text.substr(at, piece)) {
                            for (std::string& unit : filter_key_byte(filter, byte)) units.push_back(std::move(unit));
                        }
                        // Nothing of the string is held for the wait to settle.
                        EXPECT_FALSE(filter_holding(filter));
                        for (std::string& unit : release_held(filter)) units.push_back(std::move(unit));
                    }
                    ASSERT_TRUE(units.empty());
                    for (const char byte : end.bytes + "n") {
                        for (std::string& unit : filter_key_byte(filter, byte)) units.push_back(std::move(unit));
                    }
                    EXPECT_EQ(end.passed, units);
                }
            }
        }
    }
}

TEST(KeyFilter, HoldsOnlyWhileAKeyIsUnfinished) {
    KeyFilter filter;
    EXPECT_TRUE(filter_key_byte(filter, '\x1b').empty());
    EXPECT_TRUE(filter_holding(filter));
    EXPECT_TRUE(filter_key_byte(filter, '[').empty());
    EXPECT_EQ(Units{"\x1b[A"}, filter_key_byte(filter, 'A'));
    EXPECT_FALSE(filter_holding(filter));
    // A string's introducer is held until its first byte; after the wait,
    // Alt-Esc with it is no key, and leaves no string open.
    for (const char byte : std::string("\x1b\x1b]")) EXPECT_TRUE(filter_key_byte(filter, byte).empty());
    EXPECT_TRUE(filter_holding(filter));
    EXPECT_TRUE(release_held(filter).empty());
    EXPECT_EQ(Units{"z"}, filter_key_byte(filter, 'z'));
}

}  // namespace
}  // namespace wendrak
