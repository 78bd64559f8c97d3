#pragma once

#include <cstddef>
#include <string>

#include "platform/signals/crash_signals.h"
#include "platform/descriptor.h"

namespace wendrak {

/// Standard output as the screen writes it. Its open file description is
/// shared with whoever started the run (the shell, the other programs of a
/// pipeline), so the run never changes its status flags: a terminal or a
/// pipe is opened a second time, and that description of the run's own is
/// the one written, without blocking. A regular file is written through the
/// handle itself (it has the offset, and never makes a write wait); where no
/// second description can be had, a write waits until the handle takes bytes
/// and then hands it no more than it takes at once.
class ScreenOutput {
public:
    /// The screen's writes to the stream on fd, which stays open.
    explicit ScreenOutput(int fd);

    /// The handle the screen's bytes are written to.
    int fd() const { return own_ ? own_.get() : fd_; }

    /// Writes the pending bytes, removing each part as it is written. A host
    /// failure drops the rest: screen output cannot fail. A stop signal
    /// raises the signal stop with the unwritten rest still pending; once the
    /// run ends on one, what the handle does not take at once is dropped.
    void drain(std::string& pending);

private:
    enum class WriteMode { without_blocking, blocking };
    long write_once(const std::string& bytes, WriteMode mode);

    int fd_;                // standard output, not the screen's to close
    Descriptor own_;        // the second description, non-blocking, when the host gave one
    bool waits_ = false;    // written through fd_, where a write may wait
};

}  // namespace wendrak
