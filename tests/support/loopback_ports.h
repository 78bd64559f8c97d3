#pragma once

namespace wendrak::test_support {

/// A TCP port of 127.0.0.1 that nothing listens on now, for a server the
/// test starts.
int free_loopback_port();

/// True when something on 127.0.0.1 accepts a connection on the port.
bool loopback_port_answers(int port);

}  // namespace wendrak::test_support
