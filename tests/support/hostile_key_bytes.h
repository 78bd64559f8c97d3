#pragma once

#include <string>
#include <vector>

namespace wendrak::test_support {

/// Bytes that a terminal (or a paste) may send at a key wait which once
/// crashed the key decoder, hung it, or made it report a key it never read.
inline const std::vector<std::string> kHostileKeyBytes = {
    // Control sequences with an intermediate byte or a private marker.
    "\x1b[-D", "\x1b[ D", "\x1b[1-D", "\x1b[-A", "\x9b-D", "\x1b[>B", "\x1b[?A", "\x1b[=A",
    // More than the decoder's buffer holds, in one sequence or one run.
    "\x1b[" + std::string(300, '1'), "\x1b]" + std::string(600, 'A') + "\x1b\\", "\x1bP" + std::string(600, 'A') + "\x9c",
    std::string(300, '\x1b'),
    // A clipboard reply longer than any limit on a string's length, in either form.
    "\x1b]52;c;" + std::string(1400, 'y') + "\x07", "\x9d" "52;c;" + std::string(1400, 'y') + "\x9c",
    // A cursor position report, which has the final byte of F3.
    "\x1b[24;1R",
    // Sequences without the numbers their key needs.
    "\x1b[u", "\x1b[27~", "\x1b[27;5~", "\x1b[~",
    // A long run of Esc before an unfinished introducer.
    std::string(129, '\x1b') + "\x9b", std::string(129, '\x1b') + "\x1b[", std::string(129, '\x1b') + "\x1bO",
    std::string(1000, '\x1b') + "\x1b[",
};

}  // namespace wendrak::test_support
