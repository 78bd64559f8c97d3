#include "platform/printers/printer_address.h"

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
        // A name without a scheme is a path from the working directory.
        {"./lpt", address(S::device_node, "./lpt")},
        {"lpt1", address(S::device_node, "lpt1")},
        {"dev/lp0", address(S::device_node, "dev/lp0")},
        {"../spool/a:b", address(S::device_node, "../spool/a:b")},
        {"1lpt:x", address(S::device_node, "1lpt:x")},  // a scheme begins with a letter
        {" socket://printer", address(S::device_node, " socket://printer")},
        {"socket://printer", address(S::raw_socket, "", "printer", 9100)},
        {"socket://10.0.0.7:9101", address(S::raw_socket, "", "10.0.0.7", 9101)},
        {"socket://[::1]:9100", address(S::raw_socket, "", "::1", 9100)},
        {"SOCKET://printer", address(S::raw_socket, "", "printer", 9100)},
        {"socket://printer?snmp", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp)},
        {"socket://printer:9102?snmp=office", address(S::raw_socket, "", "printer", 9102, StatusQuery::snmp, "office")},
        {"socket://printer?snmp&snmp-port=1161", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp, "public", 1161)},
        {"socket://printer?snmp-port=16100&snmp=x", address(S::raw_socket, "", "printer", 9100, StatusQuery::snmp, "x", 16100)},
        {"socket://printer/", address(S::raw_socket, "", "printer", 9100)},
        {"socket://my_printer.local~1:009101", address(S::raw_socket, "", "my_printer.local~1", 9101)},
        {"socket://[fe80::1]", address(S::raw_socket, "", "fe80::1", 9100)},
        {"socket://[::ffff:10.0.0.7]:9102", address(S::raw_socket, "", "::ffff:10.0.0.7", 9102)},
        {"ipp://printer/ipp/print", address(S::ipp, "/ipp/print", "printer", 631)},
        {"ipp://127.0.0.1:8631/printers/Q", address(S::ipp, "/printers/Q", "127.0.0.1", 8631)},
        {"ipps://printer/ipp/print", address(S::ipps, "/ipp/print", "printer", 631)},
        {"ipp://printer/printers/My%20Queue", address(S::ipp, "/printers/My Queue", "printer", 631)},
        {"ipp://printer/a:b@c;d=e", address(S::ipp, "/a:b@c;d=e", "printer", 631)},
        {"IPP://Printer:1/x", address(S::ipp, "/x", "Printer", 1)},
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
    "lpd://printer/queue",      // an unknown scheme
    "http://printer/",
    "pdf:out.pdf",
    "socket://printer%41",      // a host of letters, digits, - . _ ~ or an address
    "socket://prin ter",
    "socket://[printer]",
    "socket://[::1",
    "socket://::1",
    "socket://[::1]x",
    "socket://printer#top",
    "socket://printer:+9100",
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
    "ipp://printer/ipp/print?x=1",  // no query or fragment
    "ipp://printer/ipp/print#x",
    "ipp://printer/a b",
    "ipp://printer/a%2",        // a broken or zero escape
    "ipp://printer/a%zz",
    "ipp://printer/a%00",
    "ipp://printer:/ipp/print",
    "ipp:/printer/ipp/print",
    "cups:two words",           // not a queue name
    "cups:a/b",
    "cups:a#b",
    "cups:\x01",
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
