#include "channels/line_output.h"

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::FakeChannels;

TEST(LineOutput, AddsTheTextAndCrLf) {
    struct Case {
        std::string text;
        std::string file;
    };
    const Case cases[] = {
        {"", "\r\n"},
        {"\x0C", "\x0C\r\n"},
        {std::string(1, '\0'), std::string("\0\r\n", 3)},
        {"A\x1A" "B", "A\x1A" "B\r\n"},  // a disk file keeps the end-of-text byte
        {std::string(300, 'x'), std::string(300, 'x') + "\r\n"},  // no width, no break
        {std::string(1100, 'y'), std::string(1100, 'y') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        FakeChannels f;
        open_channel(f.table, "OUT.TXT", 2, -1, kModeAppend);
        print_line(f.table, 2, c.text);
        close_all(f.table);
        EXPECT_EQ(c.file, f.host.content("/work/out.txt"));
    }
}

// The buffer goes out when it is full and a further byte comes, whether a
// line fits the room left, fills it exactly or runs past it.
TEST(LineOutput, WritesTheBufferOutWhenAFurtherByteComes) {
    struct Case {
        std::string label;
        std::vector<std::size_t> lines;   // text lengths
        std::vector<std::size_t> writes;  // host writes before the close
    };
    const Case cases[] = {
        {"a line and its end fill the buffer", {510}, {}},
        {"the next line's first byte", {510, 0}, {512}},
        {"a line runs past the room left", {300, 300}, {512}},
        {"the LF is the 513th byte", {511}, {512}},
        {"a line longer than two buffers", {1100}, {512, 512}},
        {"many short lines", std::vector<std::size_t>(52, 8), {512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeChannels f;
        open_channel(f.table, "OUT.TXT", 2, -1, kModeAppend);
        std::string expected;
        char letter = 'a';
        for (const std::size_t length : c.lines) {
            const std::string text(length, letter++);
            print_line(f.table, 2, text);
            expected += text + "\r\n";
        }
        std::vector<std::size_t> writes;
        for (const FakeCall& call : f.host.calls_of(FakeOp::write)) {
            if (call.size > 0) writes.push_back(call.size);
        }
        EXPECT_EQ(c.writes, writes);
        close_all(f.table);
        EXPECT_EQ(expected, f.host.content("/work/out.txt"));
    }
}

// A character device takes each line, its end with it, in one write before
// the call returns, however long the line: a stream's reader has it at
// once. It never receives the end-of-text byte, and a serial line's lines
// end in CR alone.
TEST(LineOutput, ACharacterDeviceTakesEachLineInOneWrite) {
    struct Case {
        std::string name;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"DEV", "", "\r\n"},
        {"DEV", "A\x1A" "B", "AB\r\n"},
        {"DEV", std::string(511, 'x'), std::string(511, 'x') + "\r\n"},
        {"DEV", std::string(513, 'y'), std::string(513, 'y') + "\r\n"},
        {"DEV", std::string(32766, 'z'), std::string(32766, 'z') + "\r\n"},
        {"COM1:", std::string(700, 'c'), std::string(700, 'c') + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.text.size()));
        FakeChannels f;
        f.host.add_device("/work/dev");
        f.host.serial_ports[1] = "/work/dev";
        open_channel(f.table, c.name, 2, -1, kModeAppend);
        const std::size_t before = f.host.calls_of(FakeOp::write).size();
        print_line(f.table, 2, c.text);
        print_line(f.table, 2, c.text);
        const std::vector<FakeCall> writes = f.host.calls_of(FakeOp::write);
        ASSERT_EQ(before + 2, writes.size());
        EXPECT_EQ(c.written.size(), writes[before].size);
        EXPECT_EQ(c.written + c.written, f.host.entry("/work/dev")->bytes);
        EXPECT_EQ(1, channel_length(f.table, 2));
    }
}

TEST(LineOutput, RefusesChannelsThatDoNotWrite) {
    FakeChannels f;
    f.host.add_file("/work/in.txt", "");
    open_channel(f.table, "IN.TXT", 1, -1, kModeInput);
    open_channel(f.table, "OUT.TXT", 2, -1, kModeAppend);
    EXPECT_EQ(52, error_of([&] { print_line(f.table, 3, "x"); }));
    EXPECT_EQ(52, error_of([&] { print_line(f.table, 0, "x"); }));
    EXPECT_EQ(54, error_of([&] { print_line(f.table, 1, "x"); }));
    open_channel(f.table, "BIN.DAT", 4, -1, 0x20);
    EXPECT_EQ(54, error_of([&] { print_line(f.table, 4, "x"); }));
    close_all(f.table);
    EXPECT_EQ("", f.host.content("/work/bin.dat"));
}

}  // namespace
}  // namespace wendrak
