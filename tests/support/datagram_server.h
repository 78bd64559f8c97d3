#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wendrak::test_support {

/// The datagrams that answer one received datagram, sent back in turn; none
/// leaves it unanswered.
using DatagramAnswers = std::function<std::vector<std::string>(std::string_view)>;

/// Serves the UDP socket until the wake handle becomes readable: every
/// datagram that comes is answered as answers says, to where it came from.
void serve_datagrams(int fd, int wake_fd, const DatagramAnswers& answers);

}  // namespace wendrak::test_support
