// Channels on the host's own devices: a terminal, the null device and a
// device that is always full.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "channels/line_output.h"
#include "platform/linux_file_system.h"

namespace wendrak {
namespace {

using testing::error_of;
using testing::kAppend;
using testing::kInput;

struct HostChannels {
    HostChannels() { table.file_system = &host; }
    ~HostChannels() { error_of([&] { close_all(table); }); }
    LinuxFileSystem host;
    ChannelTable table;
};

// What arrives on the terminal's other side until it holds `count` bytes or
// the deadline passes.
std::string read_terminal(int master, std::size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char bytes[256];
        const ssize_t n = ::read(master, bytes, sizeof bytes);
        if (n <= 0) break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(HostChannels, ATerminalLosesTheEndOfTextByteAndGetsEachLineAtOnce) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(0, ::openpty(&master, &slave, name, nullptr, nullptr));
    HostChannels c;
    open_channel(c.table, name, 2, -1, kAppend);
    print_line(c.table, 2, "A\x1A" "B");
    EXPECT_EQ("AB\r\n", read_terminal(master, 4));  // raw: no CR added to the LF
    EXPECT_EQ(1, channel_length(c.table, 2));
    close_all(c.table);
    ::close(slave);
    ::close(master);
}

TEST(HostChannels, NullAndFullDevices) {
    HostChannels c;
    ASSERT_EQ(0, error_of([&] { open_channel(c.table, "\\DEV\\NULL", 1, -1, kInput); }));
    EXPECT_TRUE(at_end(c.table, 1));
    open_channel(c.table, "/dev/null", 2, -1, kAppend);  // another name: devices are no same-file case
    print_line(c.table, 2, "gone");
    open_channel(c.table, "/dev/full", 3, -1, kAppend);
    EXPECT_EQ(57, error_of([&] { print_line(c.table, 3, "x"); }));  // a device, not a disk, is full
    EXPECT_EQ(nullptr, find_channel(c.table, 3));
}

}  // namespace
}  // namespace wendrak
