#include "tests/support/bounded_call.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace wendrak::test_support {

bool returns_in_time(const std::function<void()>& call, std::chrono::seconds deadline) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The alarm's default action ends the child at the deadline.
        alarm(static_cast<unsigned>(deadline.count()));
        call();
        _exit(0);
    }
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

}  // namespace wendrak::test_support
