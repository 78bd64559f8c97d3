// The real program writing its screen to a pipe or a terminal that another
// program writes to as well, through the same open file description: the
// description's flags are the other program's too, so the run leaves them
// alone, and the other program's blocking writes stay blocking.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <memory>

#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace wendrak::test_support {
namespace {

constexpr char kOtherByte = '#';  // no screen text of the program holds it

// Another program on the same handle, in a process of its own: it writes
// blocks with blocking writes, as a program that never made its handle
// non-blocking does, until its reader leaves. Its exit status counts the
// writes that came back short or with EAGAIN, which such a program takes
// for a failure.
class OtherWriter {
public:
    OtherWriter(int write_fd, int read_fd) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(read_fd);
            ::_exit(write_until_the_reader_leaves(write_fd));
        }
    }
    ~OtherWriter() {
        if (pid_ > 0) failures();
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    /// Once the reader has left: the writes that failed.
    int failures() {
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }

private:
    static int write_until_the_reader_leaves(int fd) {
        ::signal(SIGPIPE, SIG_IGN);
        const std::string block(64 * 1024, kOtherByte);
        int failures = 0;
        bool short_before = false;
        for (;;) {
            const ssize_t written = ::write(fd, block.data(), block.size());
            // A pipe without a reader, a terminal whose other side is closed.
            // A short write just before may be the reader's leaving.
            if (written < 0 && (errno == EPIPE || errno == EIO)) break;
            if (short_before) ++failures;
            short_before = written >= 0 && static_cast<std::size_t>(written) < block.size();
            if (written < 0) ++failures;
        }
        return std::min(failures, 100);
    }

    pid_t pid_ = -1;
};

// Reads a few bytes at a time, as a slow reader does, so that the handle is
// full whenever the program writes to it; keeps the program's bytes (all
// but the other writer's) until there are count of them.
std::string program_bytes(int read_fd, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string kept;
    char bytes[16];
    while (kept.size() < count && std::chrono::steady_clock::now() < deadline) {
        const ssize_t got = ::read(read_fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::copy_if(bytes, bytes + got, std::back_inserter(kept), [](char byte) { return byte != kOtherByte; });
    }
    return kept;
}

// A pipe or a terminal that the program, another writer and the test share.
struct SharedLine {
    virtual ~SharedLine() = default;
    virtual int write_end() const = 0;
    virtual int read_end() const = 0;
    virtual void close_read_end() = 0;
};

class SharedPipe final : public SharedLine {
public:
    SharedPipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~SharedPipe() override {
        close_read_end();
        ::close(fds_[1]);
    }
    int write_end() const override { return fds_[1]; }
    int read_end() const override { return fds_[0]; }
    void close_read_end() override {
        if (fds_[0] >= 0) ::close(std::exchange(fds_[0], -1));
    }

private:
    int fds_[2] = {-1, -1};
};

class SharedTerminal final : public SharedLine {
public:
    int write_end() const override { return pty_->slave(); }
    int read_end() const override { return pty_->master(); }
    void close_read_end() override { pty_->hang_up(); }

private:
    std::unique_ptr<PtyPair> pty_ = std::make_unique<PtyPair>();
};

TEST(SharedOutput, AnotherWriterOnTheSameHandleNeverMeetsANonBlockingOne) {
    struct Case {
        const char* label;
        std::function<std::unique_ptr<SharedLine>()> make;
        OutputTo alone;  // where the same run writes its screen on its own
        bool unprivileged;
    };
    const auto pipe = [] { return std::make_unique<SharedPipe>(); };
    const auto terminal = [] { return std::make_unique<SharedTerminal>(); };
    const Case cases[] = {
        {"a pipe", pipe, OutputTo::capture, false},
        {"a terminal", terminal, OutputTo::terminal, false},
        // Root's terminal, which the run's user may write to but not open:
        // the handle itself is written, each write once it is ready.
        {"a terminal the run may not open again", terminal, OutputTo::terminal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.input = InputFrom::null_device;
        options.unprivileged = c.unprivileged;
        // The screen text the run writes with nobody else on its handle.
        options.output = c.alone;
        ProgramRun alone(options);
        ASSERT_EQ(0, alone.wait_exit());
        const std::string expected = c.alone == OutputTo::capture ? alone.captured_output() : alone.terminal_output();
        ASSERT_FALSE(expected.empty());

        const std::unique_ptr<SharedLine> line = c.make();
        const int flags_before = ::fcntl(line->write_end(), F_GETFL);
        OtherWriter other(line->write_end(), line->read_end());
        options.output = OutputTo::shared;
        options.output_descriptor = line->write_end();
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            ProgramRun run(options);
            EXPECT_EQ(expected, program_bytes(line->read_end(), expected.size()));
            EXPECT_EQ(0, run.wait_exit());
        }
        line->close_read_end();
        EXPECT_EQ(0, other.failures());
        EXPECT_EQ(flags_before, ::fcntl(line->write_end(), F_GETFL));
    }
}

}  // namespace
}  // namespace wendrak::test_support
