#pragma once

#include <cstdint>
#include <optional>

#include "runtime/call_site.h"

namespace wendrak {

/// A failing device operation, as the critical-error mechanism reports it.
struct DeviceFailure {
    std::uint8_t code = 0;         ///< 0 write-protected, 1 no such unit, 2 not ready, 7 unknown medium, 9 out of paper, 0Ah write fault, ...
    bool disk = true;              ///< reported as a disk failure rather than another device's
    std::uint16_t attribute = 0;   ///< attribute word of the failing device
};

/// The outcome of one host call: success, a DOS error code with its extended
/// error, a device failure, or a write that could not be completed. A caller
/// must look at it, or say why it does not.
struct [[nodiscard]] HostStatus {
    std::uint8_t code = 0;        ///< DOS error code, 0 for success
    std::uint8_t extended = 0;    ///< extended error (20h sharing, 21h lock, 52h no directory entry)
    std::optional<DeviceFailure> device_failure;
    bool short_write = false;     ///< bytes held for writing did not all fit
    /// With a failed write-out of bytes held for writing: where the first
    /// write held in them that did not go out in full was made, the place
    /// the failure is reported at.
    std::optional<CallSite> held_write_site;

    /// True when the call did what was asked.
    bool ok() const { return code == 0 && !device_failure && !short_write; }
};

/// A value and the status of the call that produced it.
template <typename T>
struct [[nodiscard]] HostResult {
    T value{};
    HostStatus status;
};

}  // namespace wendrak
