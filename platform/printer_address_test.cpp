#include "platform/printer_address.h"

#include <gtest/gtest.h>

namespace wendrak {
namespace {

PrinterAddress address(PrinterScheme scheme, std::string path, std::string host = "", int port = 0,
                       StatusQuery status = StatusQuery::none, std::string community = "public",
                       int status_port = 161) {
    return {scheme, std::move(path), std::move(host), port, status, std::move(community), status_port};
}

TEST(PrinterAddress, ReadsEveryFormOfTheSetting) {
    using S = PrinterScheme;
    struct Case {
        std::optional<std::string_view> setting;
        PrinterAddress expected;
    };
    const Case cases[] = {
        {std::nullopt, address(S::automatic, "")},
        {"", address(S::automatic, "")},
        {"/dev/usb/lp0", address(S::device_node, "/dev/usb/lp0")},
        {"/tmp/a b", address(S::device_node, "/tmp/a b")},
        {"socket://printer", address(S::raw_socket, "", "printer", 9100)},
        {"socket://10.0.0.7:9101", address(S::raw_socket, "", "10.0.0.7", 9101)},
        {"socket://[::1]:9100", address(S::raw_socket, "", "::1", 9100)},
        {"SOCKET://printer", address(S::raw_socket, "", "printer", 9100)},
        {"socket://printer?snmp", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp)},
        {"socket://printer:9102?snmp=office", address(S::raw_socket, "", "printer", 9102, StatusQuery::snmp, "office")},
        {"socket://printer?snmp&snmp-port=1161", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp, "public", 1161)},
        {"socket://printer?snmp-port=16100&snmp=x", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp, "x", 16100)},
        {"socket://printer/", address(S::raw_socket, "", "printer", 9100)},
        {"ipp://printer/ipp/print", address(S::ipp, "/ipp/print", "printer", 631)},
        {"ipp://127.0.0.1:8631/printers/Q", address(S::ipp, "/printers/Q", "127.0.0.1", 8631)},
        {"ipps://printer/ipp/print", address(S::ipps, "/ipp/print", "printer", 631)},
        {"cups:Office_2", address(S::cups_queue, "Office_2")},
        {"cups:", address(S::cups_queue, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.setting.value_or("(unset)")));
        EXPECT_EQ(c.expected, parse_printer_address(c.setting));
    }
}

// Each of these names reaches no printer: the first printed byte gives
// "Device unavailable" and nothing is sent anywhere.
const char* const kMalformedSettings[] = {
    "lpt1",                     // neither a path nor a URI
    "dev/lp0",                  // a relative path
    "lpd://printer/queue",      // an unknown scheme
    "http://printer/",
    "socket://",                // no host
    "socket://:9100",
    "socket:printer",           // no "//"
    "socket://printer:0",       // ports out of range
    "socket://printer:65536",
    "socket://printer:99999",
    "socket://printer:-1",
    "socket://printer:abc",
    "socket://printer:",
    "socket://user@printer",    // a raw port has no user
    "socket://printer/queue",   // nor a path
    "socket://printer?snmp=",   // an empty community
    "socket://printer?status",  // an unknown option
    "socket://printer?snmpx",
    "socket://printer?",
    "socket://printer?snmp&",
    "socket://printer?snmp-port=1161",  // a port for an agent not asked
    "socket://printer?snmp&snmp-port=0",
    "socket://printer?snmp&snmp-port=x",
    "ipp://printer",            // an IPP printer needs its path
    "ipp://printer/",
    "ipp:///printers/Q",
    "ipp://printer:70000/ipp/print",
    "ipps://",
    "cups:two words",           // not a queue name
    "cups:a/b",
    "cups:a#b",
    "cups:\x01",
    " socket://printer",
};

TEST(PrinterAddress, MalformedNamesReachNoPrinter) {
    for (const char* setting : kMalformedSettings) {
        SCOPED_TRACE(::testing::PrintToString(setting));
        EXPECT_EQ(PrinterScheme::malformed, parse_printer_address(setting).scheme);
    }
    EXPECT_EQ(PrinterScheme::malformed, parse_printer_address("cups:" + std::string(128, 'Q')).scheme);
}

}  // namespace
}  // namespace wendrak
