#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "tests/support/run_program.h"

namespace wendrak::test_support {

/// How the simulated printer prints a job.
enum class EveJob {
    copy,      ///< copies the document to a file and completes
    slow,      ///< copies it, then takes 12 s and reports nothing meanwhile
    progress,  ///< copies it, then prints for ever, changing its reasons several times a second
};

/// The CUPS project's IPP Everywhere printer simulator (ippeveprinter) on a
/// free port of localhost, with a D-Bus message bus of its own for its
/// DNS-SD, each started here in a fresh folder and stopped by its process
/// id at the end. Its print command does as EveJob says.
class IppEvePrinter {
public:
    explicit IppEvePrinter(EveJob job = EveJob::copy);
    ~IppEvePrinter();
    IppEvePrinter(const IppEvePrinter&) = delete;
    IppEvePrinter& operator=(const IppEvePrinter&) = delete;

    /// ipp://127.0.0.1:PORT/ipp/print
    std::string uri() const;
    /// The simulator's process, for a test that stops it for a while.
    pid_t pid() const { return printer_; }

    /// Waits until the print command has started on a job.
    bool wait_command_started(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    /// The document of the last job, waiting for it until the time is up.
    std::string printed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    /// The IPP state of the newest job (7 canceled, 9 completed, ...), 0 when it has none.
    int newest_job_state() const;
    /// Waits until the newest job has the state or the time is up; its state then.
    int wait_job_state(int state, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    TempDir directory_;
    int port_ = 0;
    pid_t bus_ = -1;
    pid_t printer_ = -1;
};

}  // namespace wendrak::test_support
