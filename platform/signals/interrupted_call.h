#pragma once

#include <cerrno>

#include "platform/signals/stop_signal.h"

namespace wendrak {

/// What a host call that a signal interrupted (EINTR) does before it is made again.
enum class OnInterrupt {
    /// A stop signal that has come ends the run here (the signal stop);
    /// any other signal makes the call again. For calls that may wait.
    stop_now,
    /// The call is made again at once, whatever came: the bytes it is taking
    /// must not be dropped, or what it puts back must be put back. Also safe
    /// in a signal handler, since it raises nothing.
    finish_the_call,
};

/// Makes a host call that reports failure as a negative result with errno
/// until no signal interrupts it, by the policy. Returns the last result,
/// with errno as that call left it.
template <typename Call>
[[nodiscard]] auto retry_interrupted(OnInterrupt policy, Call&& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
        if (policy == OnInterrupt::stop_now) check_stop_signal();
    }
}

}  // namespace wendrak
