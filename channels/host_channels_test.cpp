// Channels on the host's own devices: a terminal, the null device and a
// device that is always full.
#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "channels/line_output.h"
#include "platform/files/linux_file_system.h"
#include "tests/support/pty_pair.h"

namespace wendrak {
namespace {

using test_support::error_of;

struct HostChannels {
    HostChannels() { table.file_system = &host; }
    ~HostChannels() { error_of([&] { close_all(table); }); }
    LinuxFileSystem host;
    ChannelTable table;
};

TEST(HostChannels, ATerminalLosesTheEndOfTextByteAndGetsEachLineAtOnce) {
    test_support::PtyPair terminal;
    HostChannels c;
    open_channel(c.table, terminal.slave_path(), 2, -1, kModeAppend);
    print_line(c.table, 2, "A\x1A" "B");
    EXPECT_EQ("AB\r\n", terminal.read_count(4));  // raw: no CR added to the LF
    EXPECT_EQ(1, channel_length(c.table, 2));
}

TEST(HostChannels, NullAndFullDevices) {
    HostChannels c;
    ASSERT_EQ(0, error_of([&] { open_channel(c.table, "\\DEV\\NULL", 1, -1, kModeInput); }));
    EXPECT_TRUE(at_end(c.table, 1));
    open_channel(c.table, "/dev/null", 2, -1, kModeAppend);  // another name: devices are no same-file case
    print_line(c.table, 2, "gone");
    open_channel(c.table, "/dev/full", 3, -1, kModeAppend);
    EXPECT_EQ(57, error_of([&] { print_line(c.table, 3, "x"); }));  // a device, not a disk, is full
    EXPECT_EQ(nullptr, find_channel(c.table, 3));
}

}  // namespace
}  // namespace wendrak
