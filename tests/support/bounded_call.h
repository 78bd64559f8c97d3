#pragma once

#include <chrono>
#include <functional>

namespace wendrak::test_support {

/// Runs the call in a child process and tells whether it returned before
/// the deadline. A call that never ends is killed when the deadline passes,
/// so that a test of something that once looped for ever fails instead of
/// hanging. What the call changes stays in the child.
bool returns_in_time(const std::function<void()>& call, std::chrono::seconds deadline = std::chrono::seconds(10));

}  // namespace wendrak::test_support
