// The real program started by a caller that blocked the signals it
// catches, and sent signals by other processes: blocked or not, a cut
// input is read on as cut, and only the kernel's own report of a read past
// a cut file's end is taken for one.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/support/fifo_reader.h"
#include "tests/support/run_program.h"

namespace wendrak::test_support {
namespace {

// Lines of 64 bytes, numbered, to the size.
std::string numbered_lines(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(62, '.');
        text += line + "\r\n";
    }
    return text;
}

// Where the run has in.txt mapped: the first address of a window on it.
std::optional<std::uintptr_t> window_on_the_input(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string entry;
    while (std::getline(maps, entry)) {
        if (entry.size() < 7 || entry.compare(entry.size() - 7, 7, "/in.txt") != 0) continue;
        return static_cast<std::uintptr_t>(std::stoull(entry.substr(0, entry.find('-')), nullptr, 16));
    }
    return std::nullopt;
}

// A conversion of a report larger than a window to a FIFO whose reader
// takes nothing until the test has acted: the run waits for the FIFO with
// the report mapped and mostly unread. Returns the run's exit status and
// what reached the FIFO.
struct HeldOutcome {
    int status = -1;
    std::string output;
};
HeldOutcome conversion_held_at_the_fifo(const std::string& report, const std::vector<int>& blocked,
                                        const std::function<void(const TempDir&, pid_t)>& act) {
    TempDir dir;
    write_file(dir.file("in.txt"), report);
    FifoReader reader(dir.file("out.prn"));
    ProgramOptions options;
    options.arguments = {"in.txt", "out.prn"};
    options.directory = dir.path();
    options.input = InputFrom::null_device;
    options.output = OutputTo::capture;
    options.blocked_signals = blocked;
    options.environment.push_back(crash_signals_left_to_the_program());
    ProgramRun run(options);
    HeldOutcome outcome;
    if (!run.wait_until_waiting() || !window_on_the_input(run.pid())) {
        ADD_FAILURE() << "the run did not wait with its input mapped";
        return outcome;
    }
    act(dir, run.pid());
    outcome.output = reader.read_to_end();
    outcome.status = run.wait_exit();
    return outcome;
}

TEST(CallerSignals, ACutInputIsReadOnAsCutWhenTheCallerBlockedTheSignals) {
    const std::string report = numbered_lines(8 * 1024 * 1024);
    for (const std::vector<int>& blocked : {std::vector<int>{}, kSignalsTheProgramCatches}) {
        SCOPED_TRACE(blocked.empty() ? "unblocked" : "blocked");
        const HeldOutcome outcome = conversion_held_at_the_fifo(report, blocked, [](const TempDir& dir, pid_t) {
            ASSERT_EQ(0, ::truncate(dir.file("in.txt").c_str(), 0));
        });
        EXPECT_EQ(0, outcome.status);
        // The lines taken before the cut, and nothing after it.
        EXPECT_FALSE(outcome.output.empty());
        EXPECT_LT(outcome.output.size(), report.size());
        EXPECT_EQ(0u, outcome.output.size() % 64);
        EXPECT_EQ(report.substr(0, outcome.output.size()), outcome.output);
    }
}

TEST(CallerSignals, AQueuedBusSignalIsNoCutFileWhateverAddressItCarries) {
    // sigqueue's own siginfo with the address of the input's window where a
    // fault's would have it: only the kernel's report of a read is a cut.
    const HeldOutcome outcome =
        conversion_held_at_the_fifo(numbered_lines(8 * 1024 * 1024), {}, [](const TempDir&, pid_t pid) {
            siginfo_t info{};
            info.si_signo = SIGBUS;
            info.si_code = SI_QUEUE;
            info.si_addr = reinterpret_cast<void*>(*window_on_the_input(pid) + 4096);
            ASSERT_EQ(0, ::syscall(SYS_rt_sigqueueinfo, pid, SIGBUS, &info));
        });
    EXPECT_EQ(128 + SIGBUS, outcome.status);
}

}  // namespace
}  // namespace wendrak::test_support
