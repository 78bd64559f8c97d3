#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/descriptor.h"
#include "platform/host_status.h"
#include "platform/printers/printer_address.h"
#include "platform/printers/printer_device.h"
#include "platform/printers/snmp_status.h"

namespace wendrak {

/// A printer's raw TCP port, open for one job. The job's bytes are gathered
/// into larger sends. The destructor closes it.
struct SocketPrinter final : PrinterDevice {
    SocketPrinter() = default;
    SocketPrinter(const SocketPrinter&) = delete;
    SocketPrinter& operator=(const SocketPrinter&) = delete;

    HostStatus write(std::span<const std::uint8_t> bytes) override;
    HostStatus finish() override;  ///< finish_socket_printer
    void abandon() override;       ///< abandon_socket_printer

    Descriptor fd;
    std::vector<std::uint8_t> pending;       ///< gathered, not sent yet
    std::chrono::milliseconds limit{30000};  ///< how long the printer may make no progress
    std::optional<SnmpAgent> agent;          ///< asked for the printer's condition, when set
    std::chrono::steady_clock::time_point next_query{};  ///< the agent is asked at most this often
};

/// True while the connection is open.
bool socket_printer_open(const SocketPrinter& printer);

/// Looks the printer's name up and connects to its port, asking its agent
/// first when the address says so: a name that stands for no address is
/// critical::unknown_unit; a name that the name servers do not answer, or no
/// connection (tried about once a second), within the limit
/// critical::not_ready; the agent's condition the failure it means.
HostStatus open_socket_printer(SocketPrinter& printer, const PrinterAddress& address,
                               std::chrono::milliseconds limit);

/// Gathers one byte, sending the gathered bytes when there are enough: a
/// printer that takes nothing for the limit is critical::not_ready, a reset
/// or broken connection critical::general_failure.
HostStatus write_socket_printer(SocketPrinter& printer, std::uint8_t byte);

/// Sends the rest of the job, ends the sending side and waits, while the
/// printer makes progress, for the printer to close the connection. Closes
/// the connection in any case.
HostStatus finish_socket_printer(SocketPrinter& printer);

/// Sends what was gathered as far as the printer takes it at once, then
/// closes the connection. Safe to call twice.
void abandon_socket_printer(SocketPrinter& printer);

}  // namespace wendrak
