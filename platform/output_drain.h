#pragma once

#include <string>

namespace wendrak {

/// Writes the pending bytes to a file descriptor, removing each part as it
/// is written. A host failure drops the rest: screen output cannot fail. A
/// stop signal raises the signal stop with the unwritten rest still pending;
/// once the run ends on one, what the handle does not take at once is dropped.
void drain_output(int fd, std::string& pending);

}  // namespace wendrak
