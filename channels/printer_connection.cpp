#include "channels/printer_connection.h"

#include "channels/channel_failures.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

// A printer's condition becomes its run-time error as a file's device failure does.
void raise_on_failure(const HostStatus& status) {
    if (status.ok()) return;
    if (status.device_failure) on_device_failure(*status.device_failure, status.extended);
    raise_error(err::device_io_error);
}

}  // namespace

bool printer_connected(const Printer& printer) { return printer.device != nullptr; }

void connect_printer(Printer& printer) {
    HostResult<std::unique_ptr<PrinterDevice>> opened = printer.factory->open();
    raise_on_failure(opened.status);
    printer.device = std::move(opened.value);
}

void deliver_printer_bytes(Printer& printer, std::span<const std::uint8_t> bytes) {
    raise_on_failure(printer.device->write(bytes));
}

// A stop signal raised inside finish or abandon leaves the job here, so
// that the end sequence's abandon_printer cancels what is unfinished.
void finish_printer(Printer& printer) {
    if (!printer.device) return;
    const HostStatus status = printer.device->finish();
    // Given up before the condition is raised: the next line opens the printer again.
    printer.device.reset();
    raise_on_failure(status);
}

void abandon_printer(Printer& printer) {
    if (!printer.device) return;
    printer.device->abandon();
    printer.device.reset();
}

}  // namespace wendrak
