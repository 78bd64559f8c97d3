/*
 * Drives channels through open, print, length and close on an in-memory host, then compares the
 * raised error codes, the host's stored bytes and its recorded calls. No state passes between
 * tests: a FakeChannels is built inside the test or loop pass that uses it. error_of turns a
 * raised RunError into its number and completion into 0, so one table of cases can mix successes
 * and refusals. Two orders matter: a call count is taken just before the action it is compared
 * with, and a host failure is armed before the call that should meet it.
 */
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include "channels/channel_failures.h"
#include "channels/channel_io.h"
#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "channels/line_output.h"

namespace wendrak {
namespace {

using test_support::error_of;
using test_support::FakeChannels;

// Counts the write calls the host has recorded so far, whatever their size. Callers compare it
// with an earlier count, so writes made by the open itself do not matter.
std::size_t writes_of(const FakeFileSystem& host) { return host.calls_of(FakeOp::write).size(); }

TEST(ChannelBuffer, WritesOutOnlyWhenTheByteAfterAFullBufferComes) {
    FakeChannels c;
    open_channel(c.table, "OUT.TXT", 2, -1, kModeAppend);
    ChannelRecord& record = *find_channel(c.table, 2);
    const std::size_t writes_at_open = writes_of(c.host);
    // Exactly fills the buffer: the 512th byte still causes no write, so the host file stays
    // empty.
    for (int i = 0; i < 512; ++i) channel_write_byte(c.table, record, 'a');
    EXPECT_EQ(writes_at_open, writes_of(c.host));
    EXPECT_EQ("", c.host.content("/work/out.txt"));
    // The 513th byte finds the buffer full. The 512 held bytes go out in one write, and 'b' waits
    // in the emptied buffer until close_all.
    channel_write_byte(c.table, record, 'b');
    // ASSERT stops here on a mismatch, because back() below needs a recorded write to exist.
    ASSERT_EQ(writes_at_open + 1, writes_of(c.host));
    EXPECT_EQ(512u, c.host.calls_of(FakeOp::write).back().size);
    EXPECT_EQ(std::string(512, 'a'), c.host.content("/work/out.txt"));
    close_all(c.table);
    EXPECT_EQ(std::string(512, 'a') + "b", c.host.content("/work/out.txt"));
    EXPECT_EQ(0u, c.host.open_handles());
}

TEST(ChannelBuffer, LengthWritesOutFirstAndCountsEveryByte) {
    FakeChannels c;
    open_channel(c.table, "NEW.TXT", 2, -1, kModeAppend);  // a missing file is created
    EXPECT_EQ(0, channel_length(c.table, 2));
    print_line(c.table, 2, "");
    // An empty line is just CR LF, 2 bytes. The next line adds 3 letters and 2 more end bytes,
    // giving 7.
    EXPECT_EQ(2, channel_length(c.table, 2));
    print_line(c.table, 2, "ABC");
    EXPECT_EQ(7, channel_length(c.table, 2));
    // The bytes are on the host although the channel is still open, because channel_length wrote
    // the buffer out before measuring.
    EXPECT_EQ("\r\nABC\r\n", c.host.content("/work/new.txt"));
}

TEST(ChannelOpen, AppendStartsAtTheFirstEndOfTextByteInTheLast128) {
    struct Case {
        std::string before;
        std::int32_t length_at_open;
        std::string after;  // after one byte X is written and the channel closed
    };
    // The last 128 bytes of 300 start at index 172, so the 1Ah at 250 is inside them: X replaces
    // it and the 49 bytes behind it stay. In the 200-byte text they start at 72, so the 1Ah at 10
    // is not seen and X goes to the end.
    std::string late_eof(300, 'p');
    late_eof[250] = '\x1A';
    std::string expected_late = late_eof;
    expected_late[250] = 'X';
    std::string early_eof(200, 'q');
    early_eof[10] = '\x1A';
    const Case cases[] = {
        {"", 0, "X"},
        {"ABC\x1A" "DEF", 7, "ABCXDEF"},            // never shortened
        {"\x1A", 1, "X"},                            // the length counts the 1Ah
        {"Old\r\n", 5, "Old\r\nX"},
        {early_eof, 200, early_eof + "X"},          // 1Ah before the last 128 bytes
        {late_eof, 300, expected_late},
        {"A\x1A\x1A", 3, "AX\x1A"},                 // the first 1Ah of the last 128
    };
    for (const Case& test : cases) {
        // PrintToString escapes control bytes such as 1Ah, which keeps the case label readable.
        SCOPED_TRACE(::testing::PrintToString(test.before));
        FakeChannels c;
        c.host.add_file("/work/a.txt", test.before);
        open_channel(c.table, "A.TXT", 2, -1, kModeAppend);
        // The length is asked for before X is written, so the case also shows that measuring
        // leaves the write position where the open put it.
        EXPECT_EQ(test.length_at_open, channel_length(c.table, 2));
        channel_write_byte(c.table, *find_channel(c.table, 2), 'X');
        close_all(c.table);
        EXPECT_EQ(test.after, c.host.content("/work/a.txt"));
    }
}

TEST(ChannelOpen, OutputCutsTheFileAtTheFirstWriteOut) {
    FakeChannels c;
    c.host.add_file("/work/a.txt", "long old content");
    open_channel(c.table, "A.TXT", 2, -1, kModeOutput);
    // Opening for output alone leaves the old bytes in place; they go when the channel first
    // writes out.
    EXPECT_EQ("long old content", c.host.content("/work/a.txt"));
    print_line(c.table, 2, "new");
    close_all(c.table);
    // The new line is 5 bytes over 16 old ones. Without the cut the file would read "new", CR LF,
    // "old content".
    EXPECT_EQ("new\r\n", c.host.content("/work/a.txt"));
}

TEST(ChannelOpen, RefusesTheSameFileTwiceWhenWriting) {
    struct Case {
        std::string first;
        std::string second;
        ErrorCode error;
    };
    // With drive C and directory WORK current, the first three second names build the same full
    // path as A.TXT. LINK.TXT builds a different path, so comparing paths would not catch it; the
    // host has to tell that both are one file.
    const Case cases[] = {
        {"A.TXT", "C:A.TXT", 55},
        {"A.TXT", "\\WORK\\A.TXT", 55},
        {"A.TXT", "a.txt", 55},
        {"A.TXT", "LINK.TXT", 55},  // a hard link to the same file
        {"A.TXT", "B.TXT", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.second);
        FakeChannels c;
        c.host.add_file("/work/a.txt", "x");
        c.host.add_link("/work/a.txt", "/work/link.txt");
        open_channel(c.table, test.first, 1, -1, kModeInput);
        const std::size_t opens = c.host.calls_of(FakeOp::open).size();
        // One side writing is enough for the refusal: channel 1 only reads, and the append on
        // channel 2 raises 55.
        EXPECT_EQ(test.error, error_of([&] { open_channel(c.table, test.second, 2, -1, kModeAppend); }));
        if (test.error != 0) {
            EXPECT_EQ(opens, c.host.calls_of(FakeOp::open).size());  // nothing touched
            EXPECT_EQ(nullptr, find_channel(c.table, 2));
        }
    }
    FakeChannels c;
    c.host.add_file("/work/a.txt", "x");
    open_channel(c.table, "A.TXT", 1, -1, kModeInput);
    EXPECT_EQ(0, error_of([&] { open_channel(c.table, "A.TXT", 2, -1, kModeInput); }));  // reading twice is fine
}

TEST(ChannelOpen, ChecksTheChannelNumberBeforeAnyFileIsTouched) {
    struct Case {
        int channel;
        ErrorCode error;
    };
    // Numbers outside 1 to 255 give 52. Number 1 gives 55 because it is already open, even though
    // B.TXT is another file; 255 is the highest number accepted.
    const Case cases[] = {{0, 52}, {256, 52}, {-1, 52}, {-2, 52}, {1, 55}, {255, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.channel);
        FakeChannels c;
        c.host.add_file("/work/a.txt", "x");
        open_channel(c.table, "A.TXT", 1, -1, kModeInput);
        // Counts host calls of every kind, so even a name lookup made before the number is checked
        // would show up.
        const std::size_t calls = c.host.calls.size();
        EXPECT_EQ(test.error, error_of([&] { open_channel(c.table, "B.TXT", test.channel, -1, kModeAppend); }));
        if (test.error != 0) {
            EXPECT_EQ(calls, c.host.calls.size());
        }
    }
}

TEST(ChannelOpen, RefusesBadArguments) {
    FakeChannels c;
    // The refusals in this test share channel 1, so a refused open must leave the number free.
    EXPECT_EQ(52, error_of([&] { open_channel(c.table, "", 1, -1, kModeInput); }));
    // Zero and -2 are both refused as record lengths; -1 is the one negative value with a meaning,
    // the default buffer.
    EXPECT_EQ(5, error_of([&] { open_channel(c.table, "A", 1, 0, kModeAppend); }));
    EXPECT_EQ(5, error_of([&] { open_channel(c.table, "A", 1, -2, kModeAppend); }));
    EXPECT_EQ(64, error_of([&] { open_channel(c.table, "A+B", 1, -1, kModeAppend); }));
    // Q:FILE has no separator after the drive, so its full path needs the current directory of Q,
    // which the host does not have.
    EXPECT_EQ(68, error_of([&] { open_channel(c.table, "Q:FILE", 1, -1, kModeAppend); }));
}

TEST(ChannelOpen, NamedDevicesTakeOnlyTheirModes) {
    struct Case {
        std::string name;
        int mode;
        ErrorCode error;
    };
    // A known device in a mode it does not take gives 54, while PIPE: gives 68 in both modes
    // tried.
    const Case cases[] = {
        {"KYBD:", kModeInput, 0},    {"SCRN:", kModeInput, 54},  {"CONS:", kModeInput, 54},  {"LPT1:", kModeInput, 54},
        {"LPT3:", kModeInput, 54},   {"KYBD:", kModeAppend, 54}, {"SCRN:", kModeAppend, 54}, {"CONS:", kModeAppend, 54},
        {"LPT1:", kModeAppend, 54},  {"LPT2:", kModeAppend, 54}, {"PIPE:", kModeInput, 68},  {"PIPE:", kModeAppend, 68},
        {"SCRN:", kModeOutput, 0},   {"LPT1:", kModeOutput, 0},  {"KYBD:", kModeOutput, 54},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name + " mode " + std::to_string(test.mode));
        FakeChannels c;
        EXPECT_EQ(test.error, error_of([&] { open_channel(c.table, test.name, 1, -1, test.mode); }));
        EXPECT_EQ(test.error == 0, find_channel(c.table, 1) != nullptr);
        // Holds for successful opens too: opening the keyboard, screen or printer makes no host
        // call.
        EXPECT_TRUE(c.host.calls.empty());
    }
    FakeChannels c;
    open_channel(c.table, "KYBD:", 1, -1, kModeInput);
    // The keyboard channel is open here, so the 5 comes from asking a keyboard for an end or a
    // length, not from a bad number.
    EXPECT_EQ(5, error_of([&] { at_end(c.table, 1); }));
    EXPECT_EQ(5, error_of([&] { channel_length(c.table, 1); }));
}

TEST(ChannelOpen, SerialPortsOpenTheirHostDevicesRaw) {
    FakeChannels c;
    c.host.add_device("/dev/com1", "LINE\r\x1A");
    // Ties port 1 to the host device, so COM1: resolves to it. Port 2 gets no entry, which is why
    // COM2: raises 68 below.
    c.host.serial_ports[1] = "/dev/com1";
    open_channel(c.table, "COM1:9600,N,8,1", 1, -1, kModeInput);
    EXPECT_EQ(1u, c.host.calls_of(FakeOp::set_raw).size());
    EXPECT_EQ("LINE", read_line(c.table, 1));
    EXPECT_EQ("\x1A", read_line(c.table, 1));  // a device delivers 1Ah as a byte
    EXPECT_TRUE(at_end(c.table, 1));
    EXPECT_EQ(1, channel_length(c.table, 1));
    // The device is still open for input on channel 1. The 55 that a disk file would raise for a
    // second, writing open does not apply here.
    open_channel(c.table, "com1:", 2, -1, kModeAppend);
    // The literal is split because B is a hex digit and would otherwise join the escape. On output
    // the 1Ah is left out, so A and B arrive side by side.
    print_line(c.table, 2, "A\x1A" "B");
    EXPECT_EQ("AB\r", c.host.entry("/dev/com1")->bytes);  // CR alone ends a serial line
    EXPECT_EQ(68, error_of([&] { open_channel(c.table, "COM2:", 3, -1, kModeInput); }));  // no such host device
}

TEST(ChannelOpen, HostFailuresBecomeTheirErrors) {
    // denied and sharing differ just in the second field, 5 against 20h, yet an input open turns
    // them into 75 and 70.
    const HostStatus denied{5, 5, std::nullopt, false, std::nullopt};
    const HostStatus sharing{5, 0x20, std::nullopt, false, std::nullopt};
    const HostStatus no_entry{5, 0x52, std::nullopt, false, std::nullopt};
    const HostStatus too_many{4, 4, std::nullopt, false, std::nullopt};
    const HostStatus write_protected{31, 31, DeviceFailure{0, true, 0}, false, std::nullopt};
    struct Case {
        std::string label;
        std::string name;
        int mode;
        FakeOp op;                         // the call that fails
        std::optional<HostStatus> failure;  // none: the host's own answer
        ErrorCode error;
    };
    // The mode takes part in the choice of error: the same too_many status at the open becomes 53
    // for input, 67 for output and 75 for append. An empty failure leaves the host to answer from
    // the files set up below.
    const Case cases[] = {
        {"missing input", "MISSING.TXT", kModeInput, FakeOp::open, {}, 53},
        {"missing directory, input", "NODIR\\A.TXT", kModeInput, FakeOp::open, {}, 76},
        {"missing directory, append", "NODIR\\A.TXT", kModeAppend, FakeOp::open, {}, 76},
        {"no such drive", "Q:\\FILE", kModeAppend, FakeOp::open, {}, 76},
        {"directory as input", "SUB", kModeInput, FakeOp::open, {}, 75},
        {"directory as output", "SUB", kModeAppend, FakeOp::open, {}, 75},
        {"read-only for append", "RO.TXT", kModeAppend, FakeOp::open, {}, 75},
        {"too many files, input", "A.TXT", kModeInput, FakeOp::open, too_many, 53},
        {"too many files, output", "A.TXT", kModeOutput, FakeOp::open, too_many, 67},
        {"too many files, append", "A.TXT", kModeAppend, FakeOp::open, too_many, 75},
        {"sharing violation, input", "A.TXT", kModeInput, FakeOp::open, sharing, 70},
        {"access denied, input", "A.TXT", kModeInput, FakeOp::open, denied, 75},
        {"access denied, output", "A.TXT", kModeOutput, FakeOp::open, denied, 75},
        {"write-protected", "A.TXT", kModeAppend, FakeOp::open, write_protected, 70},
        {"create: no directory entry", "NEW.TXT", kModeAppend, FakeOp::create, no_entry, 67},
        {"create: denied, append", "NEW.TXT", kModeAppend, FakeOp::create, denied, 75},
        {"create: other, output", "NEW.TXT", kModeOutput, FakeOp::create, too_many, 67},
        {"create: other, append", "NEW.TXT", kModeAppend, FakeOp::create, too_many, 75},
        {"raw transfer refused", "A.TXT", kModeInput, FakeOp::set_raw, denied, 57},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        FakeChannels c;
        c.host.add_file("/work/a.txt", "x");
        c.host.add_file("/work/ro.txt", "x").read_only = true;
        c.host.add_directory("/work/sub");
        // Turns A.TXT into a device so that the open gets as far as the set_raw call that is to
        // fail.
        if (test.op == FakeOp::set_raw) c.host.add_device("/work/a.txt");
        // Armed last, after the set-up calls, so that the open is what meets the failure.
        if (test.failure) c.host.fail_next(test.op, *test.failure);
        EXPECT_EQ(test.error, error_of([&] { open_channel(c.table, test.name, 1, -1, test.mode); }));
        EXPECT_EQ(nullptr, find_channel(c.table, 1));
        // Matters most for the set_raw case, where the host open has already succeeded and its
        // handle must be closed again.
        EXPECT_EQ(0u, c.host.open_handles());
    }
}

TEST(ChannelWriteOut, AShortWriteIsDiskFullWithTheBytesThatFit) {
    FakeChannels c;
    c.host.limit_space(700);
    open_channel(c.table, "OUT.TXT", 2, -1, kModeAppend);
    const std::string line(98, 'x');  // 100 bytes with its line end
    const ErrorCode error = error_of([&] {
        // Twenty lines are 2000 bytes, well past the limit. The first 512-byte write fits; the
        // second, due at byte 1025 in the eleventh line, has room for 188, which makes 700. The
        // error then ends the loop early.
        for (int i = 0; i < 20; ++i) print_line(c.table, 2, line);
    });
    EXPECT_EQ(61, error);
    EXPECT_EQ(nullptr, find_channel(c.table, 2));  // closed and released
    EXPECT_EQ(0u, c.host.open_handles());
    EXPECT_EQ(700u, c.host.content("/work/out.txt").size());
}

TEST(ChannelWriteOut, AFailedWriteKeepsTheChannelOpenAndLosesTheBuffer) {
    FakeChannels c;
    open_channel(c.table, "OUT.TXT", 2, -1, kModeAppend);
    print_line(c.table, 2, "lost");
    c.host.fail_next(FakeOp::write, HostStatus{5, 5, std::nullopt, false, std::nullopt});
    // Asking for the length forces the held line out, which brings on the armed failure at a known
    // call.
    EXPECT_EQ(75, error_of([&] { channel_length(c.table, 2); }));
    ASSERT_NE(nullptr, find_channel(c.table, 2));
    // The failed bytes are dropped, not kept for another try. Unlike after a short write, the
    // channel stays open and can take new output.
    EXPECT_EQ(0, find_channel(c.table, 2)->buffer_position);
    c.host.fail_next(FakeOp::write, HostStatus{31, 31, DeviceFailure{2, true, 0}, false, std::nullopt});
    // This line just enters the buffer, so the failure armed above waits for the write that
    // close_all makes.
    print_line(c.table, 2, "A");
    EXPECT_EQ(71, error_of([&] { close_all(c.table); }));  // a close that fails still frees the channel
    EXPECT_EQ(nullptr, find_channel(c.table, 2));
    EXPECT_EQ(0u, c.host.open_handles());
    // Neither line arrived: "lost" went with the first failed write and "A" with the failed close.
    EXPECT_EQ("", c.host.content("/work/out.txt"));
}

TEST(ChannelClose, CloseAllWithNothingOpenDoesNothing) {
    FakeChannels c;
    close_all(c.table);
    EXPECT_TRUE(c.host.calls.empty());
}

TEST(DeviceFailure, FirstMatchingRuleDecides) {
    struct Case {
        DeviceFailure failure;
        std::uint8_t extended;
        ErrorCode error;
    };
    // The order of the rules shows where two could match: code 2 on a disk gives 71, but extended
    // 20h or 21h overrides it with 70. The same code can also split by kind, as 7 gives 72 for a
    // disk and 57 for a device.
    const Case cases[] = {
        {{2, true, 0}, 0x20, 70},      // sharing violation first
        {{2, true, 0}, 0x21, 70},
        {{0, true, 0}, 0, 70},         // write-protected
        {{1, true, 0}, 0, 68},
        {{9, false, 0}, 0, 27},
        {{0x0A, false, 0}, 0, 25},
        {{2, true, 0}, 0, 71},         // a disk not ready
        {{2, false, 0x80}, 0, 71},     // a device whose attribute makes it a disk
        {{2, false, 0}, 0, 24},        // a character device not ready
        {{7, true, 0}, 0, 72},
        {{7, false, 0}, 0, 57},
        {{0x0C, true, 0}, 0, 57},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.failure.code));
        EXPECT_EQ(test.error, device_failure_error(test.failure, test.extended));
    }
}

}  // namespace
}  // namespace wendrak
