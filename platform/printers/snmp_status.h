#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace wendrak {

/// Where a printer's SNMP agent answers, and the community it is asked in.
struct SnmpAgent {
    std::string host;
    int port = 161;
    std::string community = "public";
};

/// The printer's detected error state (hrPrinterDetectedErrorState of the
/// Printer MIB), or nullopt when the agent gives none within the timeout.
std::optional<std::string> printer_error_state(const SnmpAgent& agent, std::chrono::milliseconds timeout);

/// The device failure that an error state means at once (critical::
/// out_of_paper for no paper or an empty input tray, critical::write_fault
/// for a jam, an open door or no toner, critical::not_ready for a printer
/// off-line), or nullopt when it means nothing at once.
std::optional<std::uint8_t> failure_of_error_state(std::span<const std::uint8_t> state);

}  // namespace wendrak
