#include "channels/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/line_scan_model.h"

namespace wendrak {

namespace test_support {

// Found by the test's failure reports through the type's own namespace.
void PrintTo(const PlainLinesCopy& copy, std::ostream* out) {
    *out << copy.taken << " taken, " << ::testing::PrintToString(copy.written);
}

}  // namespace test_support

namespace {

using Copy = test_support::PlainLinesCopy;

std::vector<LineScanWay> available_ways() {
    std::vector<LineScanWay> ways;
    for (const LineScanWay way : {LineScanWay::avx2, LineScanWay::sse2, LineScanWay::portable}) {
        if (line_scan_way_available(way)) ways.push_back(way);
    }
    return ways;
}

// Copies the text every available way and checks each against the model.
void expect_copies(const std::string& text, std::size_t longest, std::size_t room, const MarkedLines& marked) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(text.size() + 64, 'z');  // what a block holds past its end
    const Copy want = test_support::model_plain_lines(text, longest, room, marked);
    for (const LineScanWay way : available_ways()) {
        SCOPED_TRACE(static_cast<int>(way));
        std::vector<unsigned char> out(room + 64, 0);
        const CopiedLines got = copy_plain_run_by(way, {bytes.data(), bytes.data() + text.size(), longest},
                                                  {out.data(), out.data() + room}, marked);
        ASSERT_GE(got.to_end, out.data()) << longest << " " << room << " " << (got.end - bytes.data());
        ASSERT_LE(got.to_end, out.data() + room);
        const Copy copy{static_cast<std::size_t>(got.end - bytes.data()),
                        std::string(reinterpret_cast<const char*>(out.data()), got.to_end - out.data())};
        ASSERT_EQ(want, copy);
    }
}

const std::string kBreak("\f\r\n\0\r\n", 6);
const MarkedLines kMarks{"***", kBreak};
const MarkedLines kStopAtMarks{"***", std::nullopt};

TEST(LineScan, CopiesPlainLinesUpToTheFirstThatIsNot) {
    struct Case {
        std::string text;
        std::size_t longest;
        std::size_t room;
        std::size_t taken;  // as the model reads the case, and every way must
    };
    const std::string a64(64, 'a');
    const Case cases[] = {
        {"ABC\r\nDEF\r\n", 100, 100, 10},
        {"ABC\r\nDEF", 100, 100, 5},                  // the last line has no line end
        {"ABC\r\nDEF\r", 100, 100, 5},                // its LF lies past the end
        {"ABC\r\r\nX\r\n", 100, 100, 0},              // a lone CR
        {"A\nB\r\nX\r\n", 100, 100, 8},               // a lone LF stays in its line
        {"\nB\r\n", 100, 100, 4},
        {"A\n\r\nB\r\nX", 100, 100, 7},              // a CR right after an LF is kept too
        {"A\n\rB\r\n", 100, 100, 6},
        {"A\nB\r", 100, 100, 0},                      // its LF lies past the end
        {"A\nB\rC\r\n", 100, 100, 0},               // a lone CR ends it
        {"A\n\x1A\r\n", 100, 100, 0},               // the end-of-text byte
        {std::string("AB\r\nC\0D\r\nX\r\n", 12), 100, 100, 12},        // a NUL is left out
        {std::string("\0\r\n\0\0\nb\r\n", 9), 100, 100, 9},
        {std::string("\0\0\n\r\n", 5), 100, 100, 0},   // the CR after the LF does not end it
        {std::string("**\0*\r\nX\r\n", 9), 100, 100, 0},               // it would be a marked line
        {std::string("*\n**\r\nX\r\n", 9), 100, 100, 9},               // it is not one
        {std::string(63, 'a') + std::string("\0\r\n", 3), 64, 200, 66},  // as long as it may be
        {a64 + std::string("\0\r\n", 3), 64, 200, 0},
        {std::string("A\0\0\0\r\n", 6), 100, 2, 0},                // its bytes do not fit
        {std::string("A\0\0\0\r\n", 6), 100, 3, 6},
        {"AB\r\nC\x1A" "D\r\n", 100, 100, 4},        // the end-of-text byte
        {"AB\r\n**\r\n*x\r\n", 100, 100, 12},         // lines that begin with '*' but are not marked
        {"AB\r\n***\r\n***x\r\nC\r\n", 100, 100, 18},  // marked lines
        {std::string("AB\r\n**\0*\r\nC\r\n", 13), 100, 100, 4},        // the NUL makes it neither
        {"A*\r\n\r\n\r\n", 100, 100, 8},              // '*' inside a line, empty lines
        {a64 + "\r\n" + a64 + "a\r\n", 64, 200, 66},    // a line too long
        {a64 + "\r\n" + a64 + a64 + "\r\nx", 127, 300, 66},
        {a64 + "\r\n" + a64 + a64 + "\r\nx", 128, 300, 196},
        {std::string(62, 'a') + "\r\n***\r\n", 100, 100, 69},  // marked first in the next window
        {std::string(63, 'a') + "\r\nb\r\n", 100, 100, 68},    // CR LF across two windows
        {std::string(63, 'a') + "\r" + "b\r\n", 100, 100, 0},
        {std::string(64, 'a') + "\nb\r\n", 100, 100, 68},
        {std::string(300, 'a') + "\r\n\t\t\r\n", 400, 400, 306},
        {"AB\r\nCD\r\nEF\r\n", 100, 9, 8},            // no room for the third line
        {"AB\r\n***\r\nEF\r\n", 100, 8, 4},           // nor for the replacement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        // The model itself reads the case as meant.
        EXPECT_EQ(c.taken, test_support::model_plain_lines(c.text, c.longest, c.room, kMarks).taken);
        expect_copies(c.text, c.longest, c.room, kMarks);
        expect_copies(c.text, c.longest, c.room, kStopAtMarks);
    }
}

// A window that a quick look cannot pass is looked at closely; a marked
// line that begins right after it, with no control byte in its first 64
// bytes, is still found.
TEST(LineScan, AMarkedLineJustAfterAWindowLookedAtCloselyIsFound) {
    const std::string plain_window = std::string(62, 'a') + "\r\n";
    const std::string close_looks[] = {
        "*x" + std::string(60, 'f') + "\r\n",       // a line that begins with '*'
        "f*" + std::string(60, 'f') + "\r\n",       // a '*' within a line
        "f\r\n*" + std::string(57, 'f') + "\r\n",  // both
    };
    for (const std::string& close_look : close_looks) {
        SCOPED_TRACE(close_look);
        const std::string text = plain_window + close_look + "***" + std::string(80, 'm') + "\r\nB\r\n";
        for (const MarkedLines* marked : {&kMarks, &kStopAtMarks}) expect_copies(text, 4000, 4000, *marked);
    }
}

// A marked line every other line, and lines with a lone LF or a NUL, at
// every place in a window and at the end of the bytes and of the room.
TEST(LineScan, LinesWrittenOtherwiseAtEveryWindowEdge) {
    const std::string odd_lines[] = {"ab\ncd", std::string("ab\0cd", 5), "\nab", std::string("ab\0", 3),
                                     "a\n\r\nb", std::string(70, 'o') + "\n" + std::string(3, 'p')};
    for (std::size_t lead = 0; lead < 140; ++lead) {
        const std::string first = std::string(lead, 'f') + "\r\n";
        std::string breaks = first;
        for (int i = 0; i < 12; ++i) breaks += (i % 2 == 0 ? "***" + std::string(i, 'm') : std::string(i * 7, 'x')) + "\r\n";
        std::string odd = first;
        for (int i = 0; i < 12; ++i) odd += (i % 3 == 1 ? odd_lines[i / 3 % std::size(odd_lines)] : std::string(i * 5, 'y')) + "\r\n";
        for (const std::string* text : {&breaks, &odd}) {
            SCOPED_TRACE(::testing::PrintToString(*text));
            for (const std::size_t longest : {std::size_t{64}, std::size_t{4000}}) {
                for (std::size_t room = text->size() - 30; room <= text->size() + 40; room += 5) {
                    expect_copies(*text, longest, room, kMarks);
                }
                expect_copies(*text, longest, text->size() * 2, kStopAtMarks);
                expect_copies(text->substr(0, text->size() - lead % 9), longest, text->size() * 2, kMarks);
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(LineScan, EveryWayCopiesWhatTheBytesSay) {
    std::mt19937 random(11);
    // Mostly plain lines of every length around the 64-byte windows, now
    // and then a byte that stops the copy or a marked line.
    const std::string stoppers[] = {"\r", "\n", std::string(1, '\0'), "\x1A", "*", "\n\r", "***"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, round % 3 == 2 ? 12 : 60)(random);
        const int longest_line = round % 3 == 0 ? 200 : round % 3 == 1 ? 70 : 2500;
        for (int i = 0; i < lines; ++i) {
            const int length = std::uniform_int_distribution<int>(0, longest_line)(random);
            std::string line(static_cast<std::size_t>(length), 'x');
            // Some rounds have '*' only where lines begin with it, as in a report.
            for (char& c : line) c = (round % 5 == 4 ? "ab c\t~" : "ab *\t~")[random() % 6];
            if (random() % 8 == 0) line.insert(0, "***");
            if (random() % 40 == 0 && !line.empty()) {
                line.insert(random() % line.size(), stoppers[random() % std::size(stoppers)]);
            }
            text += line;
            if (random() % 60 != 0) text += "\r\n";
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        // Short limits measure every line; long ones let the quick looks pass lines by.
        const std::size_t longest = round % 2 == 0 ? std::uniform_int_distribution<std::size_t>(64, 260)(random)
                                                   : std::uniform_int_distribution<std::size_t>(1100, 4000)(random);
        const std::size_t room = random() % 2 == 0 ? text.size() * 2 : random() % (text.size() + 1);
        expect_copies(text, longest, room, round % 4 == 0 ? kStopAtMarks : kMarks);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace wendrak
