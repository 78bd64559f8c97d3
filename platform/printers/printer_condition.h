#pragma once

#include <cstdint>

#include "platform/host_status.h"
#include "platform/files/host_error_codes.h"

namespace wendrak {

/// A printer's condition, as the host reports a character device's failure:
/// critical::out_of_paper, write_fault, not_ready, unknown_unit (the printer
/// cannot be reached) or general_failure (the connection broke).
inline HostStatus printer_condition(std::uint8_t critical_code) {
    HostStatus status;
    status.device_failure = DeviceFailure{critical_code, false, 0};
    return status;
}

}  // namespace wendrak
