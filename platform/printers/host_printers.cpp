/*
 * Builds the printer device that the settings name, anew at each open(). The address and the busy
 * limit are read from the kept settings, and the scheme then picks a port, a raw socket or an IPP
 * printer. Each way creates an empty device, has its open function fill it and passes both through
 * opened(), which hands over the device or only the status.
 */
#include "platform/printers/host_printers.h"

#include <chrono>
#include <optional>
#include <string>

#include "platform/files/host_error_codes.h"
#include "platform/printers/ipp_printer.h"
#include "platform/printers/printer_address.h"
#include "platform/printers/printer_condition.h"
#include "platform/printers/printer_port.h"
#include "platform/printers/socket_printer.h"

namespace wendrak {

namespace {

using std::chrono::milliseconds;

using OpenedPrinter = HostResult<std::unique_ptr<PrinterDevice>>;

// No printer: the name or the busy limit reaches none.
OpenedPrinter no_such_printer() { return {nullptr, printer_condition(critical::unknown_unit)}; }

// The printer when it opened, else the condition that kept it closed.
template <typename Device>
OpenedPrinter opened(std::unique_ptr<Device> device, const HostStatus& status) {
    // The device that failed to open is destroyed on return, so a caller gets either a device or a
    // failure status.
    if (!status.ok()) return {nullptr, status};
    return {std::move(device), {}};
}

class HostPrinters final : public PrinterFactory {
public:
    explicit HostPrinters(const HostSettings& settings)
        : device_setting_(settings.lpt1), busy_setting_(settings.lpt1_timeout) {}

    OpenedPrinter open() override {
        // The address is parsed again at each open, from the setting's copy in this object.
        const PrinterAddress address = parse_printer_address(device_setting_);
        // A mis-typed busy limit is noticed at the first byte, whatever the printer.
        const std::optional<milliseconds> limit = printer_busy_limit(busy_setting_);
        if (!limit) return no_such_printer();
        switch (address.scheme) {
        case PrinterScheme::device_node:
            return open_port(*limit);
        case PrinterScheme::automatic:
            return open_default(*limit);
        case PrinterScheme::raw_socket: {
            auto printer = std::make_unique<SocketPrinter>();
            // The status gets a statement of its own: inside the call below, the printer might be
            // moved away before it is dereferenced.
            const HostStatus status = open_socket_printer(*printer, address, *limit);
            return opened(std::move(printer), status);
        }
        case PrinterScheme::ipp:
        case PrinterScheme::ipps:
        case PrinterScheme::cups_queue:
            return open_ipp(address, *limit, ServerWait::up_to_limit);
        // Leaves the switch for the unknown-unit condition, the same answer that a bad busy limit
        // gets.
        case PrinterScheme::malformed:
            break;
        }
        return no_such_printer();
    }

private:
    OpenedPrinter open_port(milliseconds limit) {
        auto port = std::make_unique<PrinterPort>();
        const HostStatus status = open_printer_port(*port, printer_device_path(device_setting_), limit);
        return opened(std::move(port), status);
    }

    static OpenedPrinter open_ipp(const PrinterAddress& address, milliseconds limit, ServerWait wait) {
        auto printer = std::make_unique<IppPrinter>();
        const HostStatus status = open_ipp_printer(*printer, address, limit, wait);
        return opened(std::move(printer), status);
    }

    // Unset: the first parallel port when there is one, else the default
    // destination of a CUPS server that answers at once.
    OpenedPrinter open_default(milliseconds limit) {
        // Presence decides, not success: when the device is there but cannot be opened, its
        // failure is returned and no CUPS server is asked.
        if (character_device_present(printer_device_path(device_setting_))) return open_port(limit);
        PrinterAddress server_default;
        // The path stays empty, which makes this the same address as the setting "cups:".
        server_default.scheme = PrinterScheme::cups_queue;
        // One try only, as the user named no printer here; a named one may use the wait up to the
        // limit.
        return open_ipp(server_default, limit, ServerWait::one_try);
    }

    std::optional<std::string> device_setting_;
    std::optional<std::string> busy_setting_;
};

}  // namespace

std::unique_ptr<PrinterFactory> open_host_printers(const HostSettings& settings) {
    return std::make_unique<HostPrinters>(settings);
}

}  // namespace wendrak
