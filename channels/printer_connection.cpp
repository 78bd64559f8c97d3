#include "channels/printer_connection.h"

#include "channels/channel_failures.h"
#include "channels/run_error_codes.h"
#include "platform/printer_address.h"

namespace wendrak {

bool printer_connected(const Printer& printer) { return printer_port_open(printer.port); }

void connect_printer(Printer& printer) {
    const PrinterAddress address = printer_address();
    switch (address.scheme) {
    case PrinterScheme::device_node:
    case PrinterScheme::automatic:
        open_printer_port(printer.port);
        return;
    default:
        raise_error(err::device_unavailable);
    }
}

void deliver_printer_byte(Printer& printer, std::uint8_t byte) { write_printer_byte(printer.port, byte); }

void finish_printer(Printer& printer) { close_printer_port(printer.port); }

void abandon_printer(Printer& printer) { close_printer_port(printer.port); }

}  // namespace wendrak
