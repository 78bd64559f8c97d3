#pragma once

#include "channels/channel_record.h"
#include "platform/files/file_system.h"
#include "runtime/run_error.h"

namespace wendrak {

/// Which try of a disk-file open the host refused: the first, or the open
/// again after the missing file was created.
enum class OpenAttempt { first, after_create };

/// What a disk-file open does once the host has refused it.
enum class OpenNextStep {
    raise,                    ///< the open fails with the decision's error
    create_then_open_again,   ///< the file is missing: create it, then open it again
    probe_write_only,         ///< an Append open that was refused: see whether write-only is allowed
};

/// The next step of a refused open and, with OpenNextStep::raise, its error.
struct OpenDecision {
    OpenNextStep step = OpenNextStep::raise;
    ErrorCode error = 0;
    bool operator==(const OpenDecision&) const = default;
};

/// The open rules for a host refusal that is no device failure (those go
/// by the device-failure rules first): the host's code, the channel's mode,
/// the access asked for (0 none, 1 read, 2 write, 3 both) and the try.
OpenDecision decide_refused_open(const HostStatus& refusal, OpenMode mode, int access_request, OpenAttempt attempt);

/// The error of a create of a missing file that the host refused, device
/// failures aside.
ErrorCode refused_create_error(const HostStatus& refusal, OpenMode mode);

/// The error of an Append open once its write-only probe came back: allowed
/// write-only, the file still cannot take a channel that reads too.
ErrorCode write_only_probe_error(const HostStatus& probe);

}  // namespace wendrak
