// Printers on the network end to end: the real program prints to a raw port
// that the test listens on, and meets the conditions such a printer has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/print_run.h"
#include "tests/support/tcp_listener.h"

namespace wendrak::testing {
namespace {

TEST(NetworkPrinter, NameThatReachesNoPrinterIsUnavailableWithNothingSent) {
    TcpListener printer(ListenerMode::take_all);
    const std::string port = std::to_string(printer.port());
    const std::vector<std::string> names = {
        "lpt1",
        "lpd://127.0.0.1:" + port + "/queue",
        "socket://:" + port,
        "socket://127.0.0.1:" + port + "/queue",
        "socket://127.0.0.1:" + port + "?status",
        "socket://127.0.0.1:0",
        "socket://127.0.0.1:65536",
        "ipp://127.0.0.1:" + port,
        "cups:two words",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        PrintRun run(kWorkedExample, name);
        EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
    }
    EXPECT_EQ(0, printer.connections());
}

}  // namespace
}  // namespace wendrak::testing
