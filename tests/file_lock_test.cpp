// Runs that meet on one file: each run locks the files it opens, so that a
// second run writing the same output at once is refused at its open instead
// of overwriting the first one's lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace wendrak::test_support {
namespace {

// The expected site is looked up by a piece of the source text instead of being written as a fixed
// position. The text has to match the call in app/conversion_pass.cpp, so a change of its wording
// there needs the same change here.
std::string conversion_site(std::string_view text) { return call_site_of_source(2, "app/conversion_pass.cpp", text); }

std::string open_output_site() { return conversion_site("open_channel(run.channels, program.output_name"); }

// Numbered lines, so that a line lost or overwritten shows.
std::string numbered_lines(const std::string& tag, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += tag + " line " + std::to_string(i) + std::string(40, '.') + "\r\n";
    return text;
}

// A lock that the test itself holds on a file, as another run would, until
// it goes out of scope.
class HeldLock {
public:
    HeldLock(const std::string& path, short type) {
        // A read lock needs a descriptor open for reading and a write lock one open for writing.
        // Close-on-exec keeps a started program from inheriting the descriptor and, with it, a
        // share in the lock.
        descriptor_ = ::open(path.c_str(), (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        // Start and length stay zero, which covers the file from its first byte to its end however
        // far it grows. The process id must be zero too for this kind of lock.
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        // The lock belongs to the open file description. A classic per-process lock would be lost
        // as soon as the test opened and closed the same file elsewhere, as read_file may do. The
        // call does not wait, and a constructor cannot use ASSERT, so a conflict is recorded as a
        // failure and the test goes on.
        if (descriptor_ < 0 || ::fcntl(descriptor_, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "no lock on " << path;
    }
    ~HeldLock() {
        // Closing the only descriptor of the description also releases the lock.
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // A copy would close the same descriptor a second time and drop the lock while the other
    // object still stood for it.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int descriptor_ = -1;
};

TEST(FileLock, TwoRunsAppendingToOneOutputLoseNoByte) {
    struct Case {
        std::string label;
        std::optional<std::string> before;  // none: no output file
    };
    const Case cases[] = {{"onto an existing output", "Old\r\n"}, {"onto a missing output", std::nullopt}};
    for (const Case& c : cases) {
        // Several rounds: the two runs meet at a different point each time.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(c.label + ", round " + std::to_string(round));
            TempDir dir;
            // About 2.3 MB each (2,308,890 and 2,348,890 bytes), to give the two runs time to
            // overlap.
            const std::string inputs[2] = {numbered_lines("first", 40000), numbered_lines("second", 40000)};
            write_file(dir.file("a.txt"), inputs[0]);
            write_file(dir.file("b.txt"), inputs[1]);
            if (c.before) write_file(dir.file("out.prn"), *c.before);
            ProgramOptions options[2];
            const char* names[2] = {"a.txt", "b.txt"};
            for (int i = 0; i < 2; ++i) {
                options[i].arguments = {names[i], "out.prn"};
                options[i].directory = dir.path();
                options[i].input = InputFrom::null_device;
                options[i].output = OutputTo::capture;
            }
            // Both runs are created before either is waited for; waiting for the first before
            // creating the second would keep them from ever meeting.
            ProgramRun first(options[0]);
            ProgramRun second(options[1]);
            const int status[2] = {first.wait_exit(std::chrono::seconds(30)), second.wait_exit(std::chrono::seconds(30))};
            const std::string output[2] = {first.captured_output(), second.captured_output()};

            // Stays empty for a run that was refused, so the expected content below simply leaves
            // that run out.
            std::string appended[2];
            for (int i = 0; i < 2; ++i) {
                const std::string name = i == 0 ? "A.TXT" : "B.TXT";
                // Either outcome is right for a single run: it appended its whole input, or it met
                // the other's lock and was refused at the open. Which one happens depends on
                // timing.
                if (status[i] == 0) {
                    appended[i] = inputs[i];
                } else {
                    EXPECT_EQ(1, status[i]);
                    EXPECT_EQ(redirected_announcement(name) + redirected_report("Permission denied", open_output_site()),
                              output[i]);
                }
            }
            // Only a run that holds the file can cause a refusal, so at least one has to get
            // through.
            EXPECT_TRUE(status[0] == 0 || status[1] == 0);
            const std::string before = c.before.value_or("");
            const std::string written = read_file(dir.file("out.prn"));
            // The runs may finish in either order, but each input must stand in one piece. If both
            // succeed onto "Old", the file holds 5 + 2,308,890 + 2,348,890 = 4,657,785 bytes;
            // lines of one run among the other's match neither order.
            const bool in_full = written == before + appended[0] + appended[1] || written == before + appended[1] + appended[0];
            EXPECT_TRUE(in_full) << "out.prn holds " << written.size() << " bytes, the runs appended "
                                 << appended[0].size() << " and " << appended[1].size();
        }
    }
}

TEST(FileLock, AFileLockedByAnotherRunIsRefusedAtTheOpen) {
    const std::string open_input = conversion_site("open_channel(run.channels, program.input_name");
    struct Case {
        std::string label;
        std::string locked_file;
        short lock;
        std::string report;  // empty: the run goes through
    };
    // Read locks go together, so an input that another run only reads is no obstacle. The output
    // needs a lock for writing, which even another run's read lock prevents.
    const Case cases[] = {
        {"output written by another run", "out.prn", F_WRLCK, redirected_report("Permission denied", open_output_site())},
        {"output read by another run", "out.prn", F_RDLCK, redirected_report("Permission denied", open_output_site())},
        {"input written by another run", "in.txt", F_WRLCK, redirected_report("Permission denied", open_input)},
        {"input read by another run too", "in.txt", F_RDLCK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        write_file(dir.file("out.prn"), "Old\r\n");
        // Both files must exist by now, as the lock opens its file without creating it. The object
        // needs its name: an unnamed temporary would release the lock at the end of this line,
        // before the program runs.
        const HeldLock held(dir.file(c.locked_file), c.lock);
        const ProgramResult result = run_without_terminal(options);
        if (c.report.empty()) {
            EXPECT_EQ(0, result.status);
            EXPECT_EQ("Old\r\nLine\r\n", read_file(dir.file("out.prn")));
        } else {
            EXPECT_EQ(1, result.status);
            EXPECT_EQ(redirected_announcement("IN.TXT") + c.report, result.output);
            // Holds for a refused input as well: the output keeps its old line and gains nothing.
            EXPECT_EQ("Old\r\n", read_file(dir.file("out.prn")));
        }
        EXPECT_EQ("Line\r\n", read_file(dir.file("in.txt")));
    }
}

}  // namespace
}  // namespace wendrak::test_support
