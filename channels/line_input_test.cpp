/*
 * Runs at_end, read_line and read_line_into over in-memory files and devices and compares the
 * lines and error numbers they give. Two helpers read a whole file in the loop a program would
 * use, one with a new string per line and one with a kept string. The cases cover the line-end
 * rules, lines that cross a buffer block, the length limit, and channels that refuse to be read.
 * Each test or helper call has channels of its own, so no state passes between them.
 */
#include "channels/line_input.h"

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "channels/line_output.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::FakeChannels;

// Every line that at_end and read_line give for the file's bytes.
std::vector<std::string> read_all_lines(const std::string& bytes) {
    FakeChannels c;
    c.host.add_file("/work/in.txt", bytes);
    open_channel(c.table, "IN.TXT", 1, -1, kModeInput);
    std::vector<std::string> lines;
    while (!at_end(c.table, 1)) lines.push_back(read_line(c.table, 1));
    return lines;
}

// The same through read_line_into, with one string kept across the reads.
std::vector<std::string> read_all_lines_into(const std::string& bytes) {
    FakeChannels c;
    c.host.add_file("/work/in.txt", bytes);
    open_channel(c.table, "IN.TXT", 1, -1, kModeInput);
    std::vector<std::string> lines;
    // The old text must not show up in the first line, so the read has to clear the string on its
    // short way and its long way alike.
    std::string kept = "left over from before";
    while (!at_end(c.table, 1)) {
        read_line_into(c.table, 1, kept);
        lines.push_back(kept);
    }
    return lines;
}

TEST(LineInput, SplitsDosText) {
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    // The rule behind the LF cases: an LF is text, and a CR directly after it is text too, but
    // that CR ends the exception. In "A\n\r\rB\r" the first CR is stored, the second ends the line
    // "A\n\r", and "B" follows. In "ABC\r\r\n" the byte after the first CR is no LF, so it is put
    // back and makes an empty second line.
    const Case cases[] = {
        {"ABC\r\nDEF\r\n", {"ABC", "DEF"}},
        {"ABC\r\nDEF", {"ABC", "DEF"}},
        {"\r\n\r\n", {"", ""}},
        {"ABC\r\r\n", {"ABC", ""}},
        {"A\nB\r\n", {"A\nB"}},
        {"A\nB\n", {"A\nB\n"}},
        {"A\n\rB\r\n", {"A\n\rB"}},
        {std::string("\0\r\n", 3), {""}},
        {std::string("A\0B\r\n", 5), {"AB"}},
        {"ABC\x1A" "DEF\r\n", {"ABC"}},
        {"\x1A" "ABC\r\n", {}},
        {"", {}},
        {"ABC\r", {"ABC"}},                          // a lone CR at the very end
        {"A\rB", {"A", "B"}},                        // a CR ends a line without LF
        {"A\n\r\rB\r", {"A\n\r", "B"}},              // only the CR right after an LF is kept
        {"A\n\n\rB\r\n", {"A\n\n\rB"}},
        {"one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},  // LF-ended lines are one line
        {"A\tB\x07\r\nC\r\n", {"A\tB\x07", "C"}},      // other control bytes are text
        {"ABC\r\n\x1A" "DEF\r\n", {"ABC"}},             // the end-of-text byte after a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        EXPECT_EQ(c.lines, read_all_lines(c.file));
        EXPECT_EQ(c.lines, read_all_lines_into(c.file));
    }
}

TEST(LineInput, KeepsLinesWholeAcrossBlocks) {
    struct Case {
        std::string label;
        std::string file;
        std::vector<std::string> lines;
    };
    // A block holds 512 bytes, so 511 letters and the CR fill it, and the byte after the CR must
    // come from the next block. If that byte is an LF it is swallowed; if it is "B" it has to be
    // put back into the fresh block. The case of 32766 letters and ten NULs passes because dropped
    // NULs do not count towards the limit.
    const std::string a511(511, 'a');
    const Case cases[] = {
        {"CR LF split across blocks", a511 + "\r\nB\r\n", {a511, "B"}},
        {"CR ends a block, no LF", a511 + "\rB\r\n", {a511, "B"}},
        {"LF CR split across blocks", std::string(510, 'a') + "\n\rB\r\n", {std::string(510, 'a') + "\n\rB"}},
        {"255", std::string(255, 'x') + "\r\n", {std::string(255, 'x')}},
        {"256", std::string(256, 'x') + "\r\n", {std::string(256, 'x')}},
        {"510", std::string(510, 'x') + "\r\n", {std::string(510, 'x')}},
        {"32766", std::string(32766, 'x') + "\r\n", {std::string(32766, 'x')}},
        {"32766 and NULs", std::string(32766, 'x') + std::string(10, '\0') + "\r\n", {std::string(32766, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.lines, read_all_lines(c.file));
    }
}

// A line end at every place around the end of the first block: the lines
// come back the same wherever the block boundary falls.
TEST(LineInput, KeepsLinesWholeWhereverTheBlockEnds) {
    // The tab is a control byte that stops the sixteen-byte scan but is plain text, so the scan
    // has to go on past it.
    const std::string next = "b\tc";
    const std::string last(1000, 'd');
    // At 510 the CR LF are the last two bytes of the block, at 511 they are split, and at 512 both
    // open the next block.
    for (std::size_t length = 500; length <= 515; ++length) {
        SCOPED_TRACE(length);
        const std::string first(length, 'a');
        const std::vector<std::string> lines = {first, next, last};
        EXPECT_EQ(lines, read_all_lines_into(first + "\r\n" + next + "\r\n" + last + "\r\n"));
        EXPECT_EQ(lines, read_all_lines_into(first + "\r\n" + next + "\r\n" + last));
    }
}

// The limit applies to the stored bytes, with or without a line end: 40000 letters fail before any
// end is found, and an LF after 32766 letters is itself byte 32767.
TEST(LineInput, ALineOf32767BytesIsRefused) {
    EXPECT_EQ(5, error_of([] { read_all_lines(std::string(32767, 'x') + "\r\n"); }));
    EXPECT_EQ(5, error_of([] { read_all_lines(std::string(40000, 'x')); }));
    EXPECT_EQ(5, error_of([] { read_all_lines(std::string(32766, 'x') + "\n"); }));
}

TEST(LineInput, AtEndTakesNoByte) {
    FakeChannels c;
    c.host.add_file("/work/in.txt", "ABC\r\nDEF");
    open_channel(c.table, "IN.TXT", 1, -1, kModeInput);
    EXPECT_FALSE(at_end(c.table, 1));
    EXPECT_FALSE(at_end(c.table, 1));
    EXPECT_EQ("ABC", read_line(c.table, 1));
    // "DEF" has no line end, so this read asks the host for more and meets the end; that is the
    // second host read counted below.
    EXPECT_EQ("DEF", read_line(c.table, 1));
    EXPECT_TRUE(at_end(c.table, 1));
    EXPECT_TRUE(at_end(c.table, 1));
    EXPECT_EQ(62, error_of([&] { read_line(c.table, 1); }));
    // One host read for the block, one that finds the end, then none.
    EXPECT_EQ(2u, c.host.calls_of(FakeOp::read).size());
}

// In a disk file the same byte would end the input after "A". The device is opened under a file
// name, so the LF after the CR still belongs to the line end and "C" comes out without it.
TEST(LineInput, ACharacterDeviceDeliversTheEndOfTextByte) {
    FakeChannels c;
    c.host.add_device("/work/dev.txt", "A\x1A" "B\r\nC");
    open_channel(c.table, "DEV.TXT", 1, -1, kModeInput);
    EXPECT_EQ("A\x1A" "B", read_line(c.table, 1));
    EXPECT_EQ("C", read_line(c.table, 1));
    EXPECT_TRUE(at_end(c.table, 1));
}

// Numbers that are not open, 0 and 256 included, give 52. The append channel answers differently
// by operation: at_end reports the wrong mode, 54, while read_line reports input past the end, 62.
TEST(LineInput, RefusesChannelsThatDoNotRead) {
    FakeChannels c;
    c.host.add_file("/work/in.txt", "x\r\n");
    open_channel(c.table, "IN.TXT", 1, -1, kModeInput);
    open_channel(c.table, "OUT.TXT", 2, -1, kModeAppend);
    open_channel(c.table, "CONS:", 3, -1, 2);
    EXPECT_EQ(52, error_of([&] { at_end(c.table, 4); }));
    EXPECT_EQ(52, error_of([&] { read_line(c.table, 4); }));
    EXPECT_EQ(52, error_of([&] { read_line(c.table, 0); }));
    EXPECT_EQ(52, error_of([&] { read_line(c.table, 256); }));
    EXPECT_EQ(54, error_of([&] { at_end(c.table, 2); }));
    EXPECT_EQ(62, error_of([&] { read_line(c.table, 2); }));
    EXPECT_EQ(54, error_of([&] { at_end(c.table, 3); }));
    // The refusals on other channels leave channel 1 open and its position unmoved.
    EXPECT_EQ("x", read_line(c.table, 1));
}

}  // namespace
}  // namespace wendrak
