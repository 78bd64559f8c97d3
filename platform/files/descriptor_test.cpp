/*
 * Checks that the owners of descriptors close them, by counting the entries of /proc/self/fd and
 * probing single numbers with fcntl. The first tests move, replace and release one owner. The last
 * lets a stop signal's exception unwind a file system and a screen, then compares the counts from
 * before and after.
 */
#include "platform/descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "platform/files/linux_file_system.h"
#include "platform/terminal/screen_output.h"
#include "platform/signals/signal_dispositions.h"
#include "platform/signals/stop_signal.h"
#include "runtime/run_error.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"

namespace wendrak {
namespace {

// The descriptors the process holds now (the listing's own among them, each time).
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// F_GETFD only reads the flags, so the probe changes nothing; it fails on a number that is not
// open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, ClosesWhatItHoldsOnceWhereverItWasMoved) {
    const std::size_t before = open_descriptors();
    int fd = -1;
    {
        Descriptor first{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
        fd = first.get();
        ASSERT_TRUE(first);
        Descriptor second{std::move(first)};
        EXPECT_FALSE(first);
        EXPECT_EQ(fd, second.get());
        // One more, not two: the move hands the number over without duplicating it.
        EXPECT_EQ(before + 1, open_descriptors());
    }
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(before, open_descriptors());
}

TEST(Descriptor, TakingAnotherClosesTheOneHeld) {
    Descriptor held{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    const int first = held.get();
    held = Descriptor{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_NE(first, held.get()) << "the new one is opened while the first is still held";
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(is_open(held.get()));
    EXPECT_EQ(0, held.close());
    EXPECT_FALSE(held);
    EXPECT_EQ(0, held.close()) << "nothing held, nothing closed";
}

TEST(Descriptor, GivenUpItStaysOpen) {
    int fd = -1;
    {
        Descriptor held{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
        fd = held.release();
        EXPECT_FALSE(held);
    }
    EXPECT_TRUE(is_open(fd));
    // A temporary owner takes the number back, so the test itself leaves nothing open.
    Descriptor{fd}.reset();
    EXPECT_FALSE(is_open(fd));
}

// A stop signal's exception that passes the file system with files open,
// and the screen's own description of a pipe, leaves no descriptor behind.
TEST(Descriptor, AStopSignalPassingTheOwnersLeavesNoneOpen) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("in"), "ABC\r\n");
    EXPECT_EQ(0, test_support::in_child([&] {
        const SignalDispositions signals{SignalKinds::stop};
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return 10;
        // Taken after the pipe is made, so that its two ends, which stay open throughout, count on
        // both sides.
        const std::size_t before = open_descriptors();
        try {
            LinuxFileSystem host;
            ScreenOutput screen{pipe_ends[1]};
            const HostResult<HostHandle> input = host.open(dir.file("in"), HostAccess::read);
            const HostResult<HostHandle> output = host.create(dir.file("out"));
            if (!input.status.ok() || !output.status.ok()) return 11;
            // The input, the output and the screen's own description of the pipe.
            if (open_descriptors() != before + 3) return 12;
            ::raise(SIGTERM);
            unsigned char block[512];
            // The read is where the raised signal has to surface as a RunError; a return from it
            // ends in 13.
            static_cast<void>(host.read(input.value, block));
            return 13;
        } catch (const RunError& stop) {
            if (stop.kind != StopKind::signal) return 14;
        }
        // The try block's owners were destroyed on the way to the handler, with no close called on
        // either handle.
        return open_descriptors() == before ? 0 : 15;
    }));
}

}  // namespace
}  // namespace wendrak
