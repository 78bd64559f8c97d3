// The printer against a model of the printer byte rule: lines from the
// fuzzer are printed on a fake printer, and the bytes it receives must be
// the model's: every byte as it is, an LF after
// every CR, a CR LF right after every 80th printable byte, CR LF at each
// line end. The printer's busy limit setting is checked against its rule
// too: digits with at most one decimal point, blanks around them, at most a
// day; anything else is refused, and the printer is then "Device unavailable".
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_test_support.h"
#include "channels/printer.h"
#include "channels/printer_connection.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/printers/fake_printer.h"
#include "platform/printers/printer_port.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// Enough for every width rule.
constexpr std::size_t kLongestPrint = 4096;

// The printer written from its rule: its column counts printable bytes
// (20h and up), a CR sets it to 0, a backspace takes one back.
struct PrinterModel {
    int column = 0;
    std::string received;

    void send(unsigned char byte) {
        if (byte >= 0x20) {
            ++column;
        } else if (byte == '\r') {
            column = 0;
        } else if (byte == '\b') {
            column = std::max(column - 1, 0);
        }
        received += static_cast<char>(byte);
        if (byte == '\r') received += '\n';
        if (byte >= 0x20 && column == 80) {
            received += "\r\n";
            column = 0;
        }
    }
    void print_line(const std::string& text) {
        if (column != 0 && static_cast<int>(text.size()) > 80 - column) send('\r');
        for (const char c : text) send(static_cast<unsigned char>(c));
        send('\r');
    }
};

// The busy limit in milliseconds, or nothing when the setting is refused.
std::optional<long> model_busy_limit(const std::string& setting) {
    if (setting.empty()) return 30000;
    const std::size_t first = setting.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const std::string number = setting.substr(first, setting.find_last_not_of(" \t") - first + 1);
    int points = 0;
    for (const char c : number) {
        if (c == '.') {
            ++points;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (points > 1 || number == ".") return std::nullopt;
    const double seconds = std::strtod(number.c_str(), nullptr);
    if (seconds > 86400.0) return std::nullopt;
    return static_cast<long>(seconds * 1000.0);
}

void check_busy_limit(std::string setting) {
    // A setting comes from the environment, which holds C strings.
    setting = setting.substr(0, setting.find('\0'));
    const std::optional<std::chrono::milliseconds> limit = printer_busy_limit(setting);
    const std::optional<long> expected = model_busy_limit(setting);
    expect(expected.has_value() == limit.has_value(), "the busy limit setting is taken or refused");
    if (expected && limit) expect_number(*expected, static_cast<long>(limit->count()), "busy limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.byte() % 2 == 1) {
        check_busy_limit(input.rest());
        return 0;
    }
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (!input.empty() && total < kLongestPrint) {
        lines.push_back(input.counted_bytes());
        total += lines.back().size();
    }

    FakePrinter port;
    Printer printer;
    printer.factory = &port;
    PrinterModel model;
    for (const std::string& line : lines) {
        print_line(printer, line);
        model.print_line(line);
        expect_number(model.column, printer.column, "printer column");
    }
    expect(printer_connected(printer) == !lines.empty(), "the first byte opens the printer");
    close_printer(printer);
    expect_bytes(model.received, port.received, "bytes the printer received");
    return 0;
}
