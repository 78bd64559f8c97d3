/*
 * Drives the writer thread against real files and real signals. The first test queues three blocks
 * on one writer and reads their outcomes after waiting. The signal and crash tests run in a child
 * process, since the handlers they install and the signals they raise must not hit the test
 * runner; the child's exit status carries the verdict.
 */
#include "platform/files/block_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/descriptor.h"
#include "platform/signals/signal_dispositions.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"

namespace wendrak {
namespace {

using test_support::in_child;
using test_support::read_file;
using test_support::TempDir;

const unsigned char* bytes_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(BlockWriter, WritesEachBlockAtItsOffsetAndTellsWhatWentOut) {
    TempDir dir;
    Descriptor file{::open(dir.file("out").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
    Descriptor full{::open("/dev/full", O_WRONLY | O_CLOEXEC)};
    const std::string first(5000, 'a');
    const std::string second(3000, 'b');
    // Declared after the descriptors and the strings, so it is destroyed, and its thread joined,
    // before any of them goes.
    BlockWriter writer;
    BlockWrite a{file.get(), bytes_of(first), first.size(), 0, {}};
    BlockWrite b{file.get(), bytes_of(second), second.size(), 5000, {}};
    BlockWrite c{full.get(), bytes_of(second), second.size(), 0, {}};
    writer.hand_over(a);
    writer.hand_over(b);  // once the first has gone out
    writer.hand_over(c);
    // The hand-over of c returned only once a and b were out, so just the last wait can take time;
    // each still takes the lock under which the outcome was set.
    writer.wait_for(a);
    writer.wait_for(b);
    writer.wait_for(c);
    EXPECT_EQ(first.size(), a.outcome.put);
    EXPECT_EQ(0, a.outcome.error);
    EXPECT_EQ(second.size(), b.outcome.put);
    EXPECT_EQ(0u, c.outcome.put);
    // /dev/full fails each write with ENOSPC. The error travels in the outcome because errno
    // belongs to the writer's own thread.
    EXPECT_EQ(ENOSPC, c.outcome.error);
    EXPECT_EQ(first + second, read_file(dir.file("out")));
}

// A stop signal sent to the run while the writer thread lives reaches the
// program's thread: with the signal held back there, it waits for it
// instead of being taken on the writer thread.
std::atomic<pid_t> g_taken_on{0};
void note_the_thread(int) { g_taken_on.store(static_cast<pid_t>(::syscall(SYS_gettid))); }

TEST(BlockWriter, TakesNoneOfTheRunsSignals) {
    const int status = in_child([] {
        struct sigaction noted {};
        noted.sa_handler = note_the_thread;
        ::sigaction(SIGTERM, &noted, nullptr);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        // The writer starts while SIGTERM is still unblocked here. A new thread inherits its
        // creator's mask, so blocking SIGTERM first would let the test pass whatever the
        // constructor did.
        const BlockWriter writer;
        ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
        ::kill(::getpid(), SIGTERM);
        sigset_t pending;
        sigpending(&pending);
        if (g_taken_on.load() != 0 || sigismember(&pending, SIGTERM) != 1) return 1;
        ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        return g_taken_on.load() == static_cast<pid_t>(::syscall(SYS_gettid)) ? 0 : 2;
    });
    EXPECT_EQ(0, status);
}

TEST(BlockWriter, BlocksEverySignalTheRunTakes) {
    const sigset_t run = run_signals();
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT, SIGWINCH, SIGFPE,
                             SIGSEGV, SIGBUS, SIGILL, SIGABRT}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(1, sigismember(&run, number));
    }
}

// A crash while the writer thread writes a block lets the block reach the
// file before the run dies of the signal.
TEST(BlockWriter, ACrashLetsTheBlockInHandReachTheFile) {
    TempDir dir;
    const std::string path = dir.file("out");
    // 64 MiB, so that the write is most likely still under way when the signal comes; a small
    // block could be out already and prove nothing.
    const std::string block(64 * 1024 * 1024, 'c');
    const int status = in_child([&] {
        const SignalDispositions crash_caught{SignalKinds::crash};
        Descriptor file{::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
        BlockWriter writer;
        BlockWrite write{file.get(), bytes_of(block), block.size(), 0, {}};
        // The writing flag is set before this returns, so the crash finds it even if the thread
        // has not yet picked the block up.
        writer.hand_over(write);
        ::raise(SIGABRT);
        return 0;
    });
    EXPECT_EQ(128 + SIGABRT, status);
    EXPECT_EQ(block.size(), std::filesystem::file_size(path));
}

}  // namespace
}  // namespace wendrak
