#include "channels/printer.h"

#include "channels/printer_connection.h"
#include "runtime/call_site.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kFirstPrintable = 0x20;

// Adds what the printer receives for one byte to the line being sent.
void add_byte(Printer& printer, std::uint8_t byte) {
    const PrinterBytes out = printer_bytes_for(printer.column, byte);
    printer.line.insert(printer.line.end(), out.bytes.begin(), out.bytes.begin() + out.count);
}

}  // namespace

PrinterBytes printer_bytes_for(int& column, std::uint8_t byte) {
    PrinterBytes out;
    auto add = [&out](std::uint8_t b) { out.bytes[static_cast<std::size_t>(out.count++)] = b; };
    if (byte >= kFirstPrintable) {
        ++column;
    } else if (byte == kCarriageReturn) {
        column = 0;
    } else if (byte == kBackspace && column > 0) {
        --column;
    }
    add(byte);
    // The printer never receives a CR without the LF behind it.
    if (byte == kCarriageReturn) add(kLineFeed);
    // The line break follows the 80th printable byte at once.
    if (byte >= kFirstPrintable && column >= kPrinterWidth) {
        add(kCarriageReturn);
        add(kLineFeed);
        column = 0;
    }
    return out;
}

void print_line(Printer& printer, std::string_view text, std::source_location where) {
    ProgramCall call{where};
    if (!printer_connected(printer)) connect_printer(printer);
    printer.line.clear();
    if (printer.column != 0 && text.size() > static_cast<std::size_t>(kPrinterWidth - printer.column)) {
        add_byte(printer, kCarriageReturn);
    }
    for (const char c : text) add_byte(printer, static_cast<std::uint8_t>(c));
    add_byte(printer, kCarriageReturn);
    deliver_printer_bytes(printer, printer.line);
}

void close_printer(Printer& printer) { finish_printer(printer); }

}  // namespace wendrak
