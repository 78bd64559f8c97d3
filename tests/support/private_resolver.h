#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace wendrak::test_support {

/// A private mount and network namespace for the program, with the loopback
/// up and a resolv.conf of its own naming 127.0.0.1, where a UDP socket of
/// the test takes the questions: it answers none of them, except that it
/// says that the names given as missing (and those names with a search
/// domain after them) do not exist.
class PrivateResolver {
public:
    explicit PrivateResolver(std::vector<std::string> missing = {});
    ~PrivateResolver();
    PrivateResolver(const PrivateResolver&) = delete;
    PrivateResolver& operator=(const PrivateResolver&) = delete;

    /// True when this machine lets the tests make the namespace (it takes root).
    static bool available();
    /// The command that runs the program in the namespace (ProgramOptions::wrapper).
    std::vector<std::string> wrapper() const;
    /// Opens the name server in the namespace of the running program; call
    /// once the program runs there, before it looks a name up.
    void serve_for(pid_t program);
    /// How many questions have come.
    int questions() const { return questions_; }

private:
    void serve();

    std::vector<std::string> missing_;
    TempDir directory_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> questions_{0};
    std::thread server_;
};

}  // namespace wendrak::test_support
