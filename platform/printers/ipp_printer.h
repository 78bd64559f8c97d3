#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/host_status.h"
#include "platform/printers/printer_address.h"
#include "platform/printers/printer_device.h"

namespace wendrak {

struct IppJob;

/// How long a CUPS server is waited for.
enum class ServerWait {
    up_to_limit,  ///< tried about once a second until the limit has passed
    one_try,      ///< one try, as when looking whether a server is there at all
};

/// An IPP printer or a CUPS queue, with the one job that the print pass
/// streams to it. The destructor drops the connection (an unfinished job is
/// left to abandon_ipp_printer, which cancels it).
struct IppPrinter final : PrinterDevice {
    IppPrinter();
    ~IppPrinter() override;
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;

    HostStatus write(std::span<const std::uint8_t> bytes) override;
    HostStatus finish() override;  ///< finish_ipp_printer
    void abandon() override;       ///< abandon_ipp_printer

    std::unique_ptr<IppJob> job;  ///< set while the job is open
};

/// True while a job is open.
bool ipp_printer_open(const IppPrinter& printer);

/// Asks the printer (ipp://, ipps://) or the CUPS queue (cups:) for its
/// attributes and starts a raw job on it. A printer that does not answer
/// within the limit (its name not answered by the name servers either) is
/// critical::not_ready, a CUPS server that does not answer
/// critical::unknown_unit; so are a name that stands for no address and a
/// queue that is not found, does not accept jobs or takes no raw job; a
/// stopped printer is critical::not_ready.
HostStatus open_ipp_printer(IppPrinter& printer, const PrinterAddress& address, std::chrono::milliseconds limit,
                            ServerWait wait);

/// Gathers one byte of the job, streaming the gathered bytes when there are
/// enough: a printer that takes nothing for the limit is critical::not_ready,
/// a broken connection critical::general_failure.
HostStatus write_ipp_printer(IppPrinter& printer, std::uint8_t byte);

/// Ends the job's document and follows the job until it completes, a few
/// times a second. A condition found meanwhile cancels the job and is
/// returned. The job is closed in any case.
HostStatus finish_ipp_printer(IppPrinter& printer);

/// Cancels an unfinished job, so that nothing of it prints later, and closes
/// it. Safe to call twice.
void abandon_ipp_printer(IppPrinter& printer);

}  // namespace wendrak
