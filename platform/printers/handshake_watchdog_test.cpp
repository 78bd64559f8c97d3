/*
 * Runs the watchdog on a connected pair of local sockets: one test lets the deadline pass under a
 * waiting read, the other destroys the watchdog early and then uses the connection in both
 * directions.
 */
#include "platform/printers/handshake_watchdog.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/descriptor.h"

namespace wendrak {
namespace {

using Clock = HandshakeWatchdog::Clock;
using std::chrono::milliseconds;

struct SocketPair {
    // When socketpair fails, both descriptors keep their default state, which the assertion at the
    // start of each test looks for.
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = Descriptor{fds[0]};
            peer = Descriptor{fds[1]};
        }
    }
    Descriptor ours;
    Descriptor peer;
};

// A read from a peer that never writes is cut at the deadline.
TEST(HandshakeWatchdog, ShutsTheSocketDownAtTheDeadline) {
    SocketPair sockets;
    ASSERT_GE(sockets.ours.get(), 0);
    const int fd = sockets.ours.get();
    const auto started = Clock::now();
    const HandshakeWatchdog watchdog([fd] { return fd; }, started + milliseconds(200));
    char byte = 0;
    // A socket shut down for reading reports the end of the stream, so 0 is expected and not -1.
    EXPECT_EQ(0, recv(fd, &byte, 1, 0));
    EXPECT_GE(Clock::now() - started, milliseconds(200));
    EXPECT_LT(Clock::now() - started, milliseconds(2000));
}

// Disarmed before the deadline, it leaves the connection as it was.
TEST(HandshakeWatchdog, LeavesTheSocketAloneWhenDisarmedInTime) {
    SocketPair sockets;
    ASSERT_GE(sockets.ours.get(), 0);
    const int fd = sockets.ours.get();
    { const HandshakeWatchdog watchdog([fd] { return fd; }, Clock::now() + milliseconds(100000)); }
    ASSERT_EQ(1, send(sockets.peer.get(), "x", 1, 0));
    char byte = 0;
    EXPECT_EQ(1, recv(fd, &byte, 1, 0));
    // With MSG_NOSIGNAL a socket shut down by mistake fails this expectation instead of ending the
    // test program by SIGPIPE.
    EXPECT_EQ(1, send(fd, "y", 1, MSG_NOSIGNAL));
}

}  // namespace
}  // namespace wendrak
