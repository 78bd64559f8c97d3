#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/host_status.h"

namespace wendrak {

/// A printer as the print pass sees it, open for one job: a device node or
/// FIFO, a raw port, an IPP printer or a CUPS queue. Its conditions come back
/// as device failures; only a stop signal raises.
struct PrinterDevice {
    virtual ~PrinterDevice() = default;
    /// Sends the bytes, or gathers them for a larger send. The condition of
    /// the first byte the printer does not take comes back; the bytes before
    /// it have gone.
    virtual HostStatus write(std::span<const std::uint8_t> bytes) = 0;
    /// Sends the rest of the job and waits for the printer's end of it. The
    /// printer is closed in any case.
    virtual HostStatus finish() = 0;
    /// Drops the job without finishing it: an unfinished job is cancelled so
    /// that nothing of it prints later. Safe to call twice.
    virtual void abandon() = 0;
};

/// Sends the bytes one at a time with send_byte, up to the first one the
/// printer does not take, whose condition comes back.
template <typename SendByte>
HostStatus send_each_byte(std::span<const std::uint8_t> bytes, SendByte&& send_byte) {
    for (const std::uint8_t byte : bytes) {
        HostStatus status = send_byte(byte);
        if (!status.ok()) return status;
    }
    return {};
}

/// The printer that stands for LPT1, opened at the first byte printed. The
/// program's start-up builds it from the settings; tests use fake_printer.h.
struct PrinterFactory {
    virtual ~PrinterFactory() = default;
    /// Opens the printer for a job: the device, or the device failure that
    /// says why none is there (critical::unknown_unit for a name or a busy
    /// limit that reaches no printer) and no device.
    virtual HostResult<std::unique_ptr<PrinterDevice>> open() = 0;
};

}  // namespace wendrak
