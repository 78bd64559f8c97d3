#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <vector>

#include "platform/printers/printer_device.h"

namespace wendrak {

/// The printer's width: a line break follows the 80th printable byte.
inline constexpr int kPrinterWidth = 80;

/// The connection to the first parallel printer. It is opened by the first
/// byte sent to it and closed by close_all; it is not a channel.
struct Printer {
    PrinterFactory* factory = nullptr;      ///< opens the printer; set by the start-up
    std::unique_ptr<PrinterDevice> device;  ///< set while the connection is open
    std::vector<std::uint8_t> line;         ///< the bytes of the line being sent
    int column = 0;                         ///< printer column, 0..80
};

/// What the printer receives for one byte sent to it: the byte, the LF that
/// follows a CR, and the line break after the 80th printable byte.
struct PrinterBytes {
    std::array<std::uint8_t, 3> bytes{};
    int count = 0;
};

/// Applies the printer byte rule to one byte: moves the printer column and
/// gives the bytes that reach the device.
PrinterBytes printer_bytes_for(int& column, std::uint8_t byte);

/// Prints the text and a line end (CR LF) on the printer, breaking lines at
/// the printer's width. Opens the printer at the first byte; raises the
/// printer's condition as a run-time error.
void print_line(Printer& printer, std::string_view text,
                std::source_location where = std::source_location::current());

/// Closes the printer connection if printer output opened it; sends nothing.
void close_printer(Printer& printer);

}  // namespace wendrak
