#pragma once

#include <memory>

#include "platform/host_settings.h"
#include "platform/printers/printer_device.h"

namespace wendrak {

/// The printer that the WENDRAK_LPT1 and WENDRAK_LPT1_TIMEOUT settings name,
/// as the program's start-up builds it. Nothing is looked at before the
/// first open: there the setting is read as a device node, a raw port, an
/// IPP printer or a CUPS queue; unset, /dev/lp0 when it is there, else the
/// default destination of a CUPS server that answers at once.
std::unique_ptr<PrinterFactory> open_host_printers(const HostSettings& settings);

}  // namespace wendrak
