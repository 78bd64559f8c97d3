#pragma once

#include <cstdint>
#include <span>

#include "channels/printer.h"

namespace wendrak {

/// True while the printer connection is open, whatever kind of printer it reaches.
bool printer_connected(const Printer& printer);

/// Opens the printer that the run's printer factory names: a device node, a
/// raw port, an IPP printer or a CUPS queue. Raises 68 "Device unavailable"
/// for a name that reaches no printer, and the printer's condition when it
/// takes no job.
void connect_printer(Printer& printer);

/// Sends bytes over the open connection; raises the printer's condition at
/// the first byte it does not take.
void deliver_printer_bytes(Printer& printer, std::span<const std::uint8_t> bytes);

/// Ends the connection: a network printer gets the rest of the job, and its
/// taking the whole job is awaited. Raises the condition found meanwhile,
/// with the connection already closed (an unfinished job cancelled).
void finish_printer(Printer& printer);

/// Drops the connection without finishing it, as a run that ends early
/// does: an unfinished job is cancelled so that nothing prints later. Raises
/// nothing but a stop signal.
void abandon_printer(Printer& printer);

}  // namespace wendrak
