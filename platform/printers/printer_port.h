#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/host_status.h"
#include "platform/printers/printer_device.h"
#include "platform/terminal/terminal_modes.h"

namespace wendrak {

/// What kind of host device stands for the printer; its conditions are
/// reported differently.
enum class PortKind {
    printer_port,  ///< a parallel or USB printer port: conditions in its status
    terminal,      ///< a serial line (or a pty): a hang-up is a device error
    fifo,          ///< a FIFO: its reader leaving is a device error
    other_device,  ///< any other character device
};

/// The host device of the first parallel printer, LPT1, opened for writing:
/// a device node or FIFO, one write per byte. The destructor closes it.
struct PrinterPort final : PrinterDevice {
    PrinterPort() = default;
    ~PrinterPort() override;
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    HostStatus write(std::span<const std::uint8_t> bytes) override;
    HostStatus finish() override;  ///< closes the device; a device has no job to wait for
    void abandon() override;       ///< closes the device

    Descriptor fd;
    PortKind kind = PortKind::other_device;
    TerminalModes modes;  ///< a serial line's modes as found, put back on closing
    std::chrono::milliseconds busy_limit{30000};  ///< how long a busy printer may take no byte
};

/// The device that stands for LPT1: the WENDRAK_LPT1 setting, or /dev/lp0
/// when it is unset or empty.
std::string printer_device_path(const std::optional<std::string>& setting);

/// How long a busy printer may take no byte before it counts as not ready:
/// the WENDRAK_LPT1_TIMEOUT setting in seconds (fractions allowed, at most a
/// day), or 30 seconds when unset or empty. Nothing for a setting that is no
/// such number.
std::optional<std::chrono::milliseconds> printer_busy_limit(const std::optional<std::string>& setting);

/// True when the path names a character device (a printer port that is there).
bool character_device_present(const std::string& path);

/// True while the printer device is open.
bool printer_port_open(const PrinterPort& port);

/// Opens the printer device at the path for writing and sets it to pass
/// every byte as it is; a busy printer may take no byte for the busy limit.
/// Every failure comes back as a device failure, "no such unit" when the
/// device is missing, is neither a character device nor a FIFO with its
/// reader there, or cannot be set up; the port stays closed then. Only a
/// stop signal raises.
[[nodiscard]] HostStatus open_printer_port(PrinterPort& port, const std::string& path,
                                           std::chrono::milliseconds busy_limit);

/// Sends one byte to the printer in one write, waiting while the printer is
/// busy. The printer's condition comes back as a device failure when it does
/// not take the byte. Only a stop signal raises.
[[nodiscard]] HostStatus write_printer_byte(PrinterPort& port, std::uint8_t byte);

/// Closes the printer device, putting a serial line's modes back. Safe to
/// call twice.
void close_printer_port(PrinterPort& port);

/// The device failure of a printer that refused a byte with the host error,
/// given the kind of device and, for a printer port, the status it reports.
DeviceFailure port_failure(int host_error, PortKind kind, std::optional<int> port_status);

}  // namespace wendrak
