#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace wendrak {

/// One address of a printer, as the host's connect call takes it.
struct HostAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

/// What looking a printer's name up found.
enum class LookupOutcome {
    found,         ///< the addresses are there
    no_such_name,  ///< the name stands for no address
    no_answer,     ///< the name servers gave no answer before the deadline
};

/// The outcome of a lookup and the addresses it found.
struct HostAddresses {
    LookupOutcome outcome = LookupOutcome::no_answer;
    std::vector<HostAddress> addresses;
};

/// Looks the host name up for a TCP port. A numeric address needs no
/// lookup; a name is looked up in a thread of its own, so that the wait for
/// its answer ends at the deadline however long the name servers take, and
/// a stop signal raises the signal stop at once. A name server that answers
/// that it cannot answer now is asked again about once a second.
HostAddresses look_up_host(const std::string& host, int port, std::chrono::steady_clock::time_point deadline);

/// The address in numbers ("192.0.2.7", "2001:db8::1"), for a library that
/// would otherwise look the name up itself.
std::string numeric_host(const HostAddress& address);

}  // namespace wendrak
