/*
 * Sends one fixed list of lines through different printer routes and checks that each delivers the
 * bytes a device node would receive. A FIFO read to its end supplies the reference bytes, recorded
 * afresh in each test. The other routes are a raw TCP port and two CUPS queues, one reached by
 * name and one by URI.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "channels/printer.h"
#include "platform/printers/host_printers.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/run_program.h"
#include "tests/support/tcp_listener.h"

namespace wendrak {
namespace {

using namespace std::string_literals;

std::string every_byte_value() {
    std::string text;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int value = 0; value < 256; ++value) text += static_cast<char>(value);
    return text;
}

// Prints the lines to the host printer that the WENDRAK_LPT1 setting names, then closes it.
void print_all(const std::string& printer_name, const std::vector<std::string>& lines) {
    HostSettings settings;
    settings.lpt1 = printer_name;
    const std::unique_ptr<PrinterFactory> printers = open_host_printers(settings);
    Printer printer;
    printer.factory = printers.get();
    for (const std::string& line : lines) print_line(printer, line);
    // Closing comes while the factory is still alive, since the printer holds only a raw pointer
    // to it.
    close_printer(printer);
}

// The s suffix keeps the NUL as a one-byte string; a plain "\0" would become an empty one.
const std::vector<std::string> kLines = {
    every_byte_value(), "\x0c", "\0"s, "\x1a", "", std::string(80, 'A'), "AB\rCD", std::string(20000, 'x'),
};

// What a device node receives for the lines.
std::string device_bytes() {
    test_support::TempDir directory;
    test_support::FifoReader device(directory.file("lpt1"));
    print_all(device.path(), kLines);
    return device.read_to_end();
}

TEST(NetworkPrinter, RawPortGetsEveryByteThatADeviceNodeGets) {
    const std::string from_device = device_bytes();
    test_support::TcpListener port(test_support::ListenerMode::take_all);
    print_all(port.uri(), kLines);
    // Two empty results would also compare equal, so the reference must exceed the longest line's
    // 20000 bytes.
    EXPECT_GT(from_device.size(), 20000u);
    EXPECT_EQ(from_device, port.wait_until_closed());
}

TEST(NetworkPrinter, CupsQueueAndIppPrinterGetEveryByteThatADeviceNodeGets) {
    const std::string from_device = device_bytes();
    test_support::PrivateCupsd cups;
    cups.add_queue("byname");
    cups.add_queue("byuri");
    // The name "cups:byname" carries no server, so the variable directs it to the private one; it
    // is process-wide and is removed after printing.
    setenv("CUPS_SERVER", cups.server().c_str(), 1);
    print_all("cups:byname", kLines);
    print_all(cups.printer_uri("byuri"), kLines);
    unsetenv("CUPS_SERVER");
    EXPECT_EQ(from_device, cups.printed("byname"));
    EXPECT_EQ(from_device, cups.printed("byuri"));
}

}  // namespace
}  // namespace wendrak
