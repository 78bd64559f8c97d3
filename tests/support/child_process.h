#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace wendrak::test_support {

/// Runs the action in a forked child and gives its exit status (128 + n
/// when signal n ended it).
inline int in_child(const std::function<int()>& action) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(action());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace wendrak::test_support
