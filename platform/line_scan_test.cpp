#include "platform/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace wendrak {
namespace {

// What a scan must find, byte by byte: whole lines of ordinary bytes ended
// by CR LF, none longer than longest, none (but the one it resumes) that
// begins with '*'.
PlainLines expected_scan(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                         std::size_t longest) {
    const unsigned char* start = line_start;
    const unsigned char* p = from;
    for (;;) {
        if (p == start && p < end && *p == '*') return {start, true};
        while (p < end && *p != 0x0D && *p != 0x0A && *p != 0x00 && *p != 0x1A) ++p;
        if (end - p < 2 || p[0] != 0x0D || p[1] != 0x0A || static_cast<std::size_t>(p - start) > longest) {
            return {start, false};
        }
        p += 2;
        start = p;
    }
}

std::vector<LineScanWay> available_ways() {
    std::vector<LineScanWay> ways;
    for (const LineScanWay way : {LineScanWay::avx2, LineScanWay::sse2, LineScanWay::portable}) {
        if (line_scan_way_available(way)) ways.push_back(way);
    }
    return ways;
}

// Scans the text every available way from the offsets and checks each
// against the expected stop, and the copy up to it.
void expect_scans(const std::string& text, std::size_t line_start, std::size_t from, std::size_t longest) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(text.size() + 64, 'z');  // what a block holds past its end
    const unsigned char* base = bytes.data();
    const unsigned char* end = base + text.size();
    const PlainLines want = expected_scan(base + line_start, base + from, end, longest);
    for (const LineScanWay way : available_ways()) {
        SCOPED_TRACE(static_cast<int>(way));
        std::vector<unsigned char> copy(text.size() + 64, 0);
        const PlainLines got = copy_plain_run_by(way, base + line_start, base + from, end, longest, copy.data());
        ASSERT_EQ(want.end - base, got.end - base);
        EXPECT_EQ(want.star_next, got.star_next);
        // Nothing is copied when the line the scan resumed is not plain.
        const std::size_t copied = got.end > base + from ? static_cast<std::size_t>(got.end - (base + from)) : 0;
        EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(copied), base + from));
    }
}

TEST(LineScan, StopsAtTheFirstLineThatIsNotPlain) {
    struct Case {
        std::string text;
        std::size_t from;
        std::size_t longest;
        std::size_t stop;  // as the scan of every way must find it
        bool star;
    };
    const std::string a64(64, 'a');
    const Case cases[] = {
        {"ABC\r\nDEF\r\n", 0, 100, 10, false},
        {"ABC\r\nDEF", 0, 100, 5, false},                   // the last line has no line end
        {"ABC\r\nDEF\r", 0, 100, 5, false},                 // its LF lies past the end
        {"ABC\r\r\nX\r\n", 0, 100, 0, false},               // a lone CR
        {"A\nB\r\nX\r\n", 0, 100, 0, false},                // a lone LF
        {"AB\r\nC\0D\r\nX\r\n", 0, 100, 4, false},          // a NUL
        {"AB\r\nC\x1A" "D\r\n", 0, 100, 4, false},         // the end-of-text byte
        {"AB\r\n*****\r\nX\r\n", 0, 100, 4, true},          // a line that begins with '*'
        {"*AB\r\nC\r\n", 0, 100, 0, true},
        {"*AB\r\nC\r\n", 1, 100, 8, false},                 // resumed past its own '*'
        {"A*\r\n\r\n\r\n", 0, 100, 8, false},               // '*' inside a line, empty lines
        {a64 + "\r\n" + a64 + "a\r\n", 0, 64, 66, false},     // too long for the limit
        {a64 + "\r\n" + a64 + a64 + "\r\nx", 0, 127, 66, false},
        {a64 + "\r\n" + a64 + a64 + "\r\nx", 0, 128, 196, false},
        {std::string(62, 'a') + "\r\n*", 0, 100, 64, true},  // '*' first in the next window
        {std::string(63, 'a') + "\r\nb\r\n", 0, 100, 68, false},  // CR LF across two windows
        {std::string(63, 'a') + "\r" + "b\r\n", 0, 100, 0, false},
        {std::string(64, 'a') + "\nb\r\n", 0, 100, 0, false},
        {std::string(300, 'a') + "\r\n" + std::string(5, '\t') + "\r\n", 0, 400, 309, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const PlainLines want = expected_scan(reinterpret_cast<const unsigned char*>(c.text.data()),
                                              reinterpret_cast<const unsigned char*>(c.text.data()) + c.from,
                                              reinterpret_cast<const unsigned char*>(c.text.data()) + c.text.size(),
                                              c.longest);
        // The model itself reads the case as meant.
        EXPECT_EQ(c.stop, static_cast<std::size_t>(want.end - reinterpret_cast<const unsigned char*>(c.text.data())));
        EXPECT_EQ(c.star, want.star_next);
        expect_scans(c.text, 0, c.from, c.longest);
    }
}

TEST(LineScan, EveryWayFindsWhatTheBytesSay) {
    std::mt19937 random(11);
    // Mostly plain lines of every length around the 64-byte windows, now
    // and then a byte that stops the scan.
    const std::string stoppers[] = {"\r", "\n", std::string(1, '\0'), "\x1A", "*", "\n\r", "******"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, 40)(random);
        const int longest_line = round % 3 == 0 ? 200 : 70;
        for (int i = 0; i < lines; ++i) {
            const int length = std::uniform_int_distribution<int>(0, longest_line)(random);
            std::string line(static_cast<std::size_t>(length), 'x');
            for (char& c : line) c = "ab *\t~"[random() % 6];
            if (random() % 25 == 0 && !line.empty()) {
                const std::string& stopper = stoppers[random() % std::size(stoppers)];
                line.insert(random() % line.size(), stopper);
            }
            text += line;
            if (random() % 40 != 0) text += "\r\n";
        }
        const std::size_t from = random() % 4 == 0 && !text.empty() ? 1 : 0;
        SCOPED_TRACE(testing::PrintToString(text));
        expect_scans(text, 0, from, static_cast<std::size_t>(std::uniform_int_distribution<int>(64, 260)(random)));
    }
}

}  // namespace
}  // namespace wendrak
