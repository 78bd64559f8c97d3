#include "channels/printer_connection.h"

#include "channels/channel_failures.h"
#include "runtime/run_error_codes.h"
#include "platform/printers/printer_address.h"

namespace wendrak {

namespace {

// A printer's condition becomes its run-time error as a file's device failure does.
void raise_on_failure(const HostStatus& status) {
    if (status.ok()) return;
    if (status.device_failure) on_device_failure(*status.device_failure, status.extended);
    raise_error(err::device_io_error);
}

// A mis-typed busy limit is noticed at the first byte, whatever the printer.
std::chrono::milliseconds busy_limit() {
    const std::optional<std::chrono::milliseconds> limit = printer_busy_limit();
    if (!limit) raise_error(err::device_unavailable);
    return *limit;
}

// Unset: the first parallel port when there is one, else the default
// destination of a CUPS server that answers at once.
void connect_default_printer(Printer& printer) {
    if (character_device_present(printer_device_path())) {
        raise_on_failure(open_printer_port(printer.port));
        return;
    }
    PrinterAddress server_default;
    server_default.scheme = PrinterScheme::cups_queue;
    raise_on_failure(open_ipp_printer(printer.ipp, server_default, busy_limit(), ServerWait::one_try));
}

}  // namespace

bool printer_connected(const Printer& printer) {
    return printer_port_open(printer.port) || socket_printer_open(printer.socket) || ipp_printer_open(printer.ipp);
}

void connect_printer(Printer& printer) {
    const PrinterAddress address = printer_address();
    switch (address.scheme) {
    case PrinterScheme::device_node:
        raise_on_failure(open_printer_port(printer.port));
        return;
    case PrinterScheme::automatic:
        connect_default_printer(printer);
        return;
    case PrinterScheme::raw_socket:
        raise_on_failure(open_socket_printer(printer.socket, address, busy_limit()));
        return;
    case PrinterScheme::ipp:
    case PrinterScheme::ipps:
    case PrinterScheme::cups_queue:
        raise_on_failure(open_ipp_printer(printer.ipp, address, busy_limit(), ServerWait::up_to_limit));
        return;
    case PrinterScheme::malformed:
        break;
    }
    raise_error(err::device_unavailable);
}

void deliver_printer_byte(Printer& printer, std::uint8_t byte) {
    if (socket_printer_open(printer.socket)) {
        raise_on_failure(write_socket_printer(printer.socket, byte));
    } else if (ipp_printer_open(printer.ipp)) {
        raise_on_failure(write_ipp_printer(printer.ipp, byte));
    } else {
        raise_on_failure(write_printer_byte(printer.port, byte));
    }
}

void finish_printer(Printer& printer) {
    close_printer_port(printer.port);
    if (socket_printer_open(printer.socket)) raise_on_failure(finish_socket_printer(printer.socket));
    if (ipp_printer_open(printer.ipp)) raise_on_failure(finish_ipp_printer(printer.ipp));
}

void abandon_printer(Printer& printer) {
    close_printer_port(printer.port);
    abandon_socket_printer(printer.socket);
    abandon_ipp_printer(printer.ipp);
}

}  // namespace wendrak
