#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "tests/support/run_program.h"

namespace wendrak::test_support {

/// A CUPS scheduler of the test's own: its configuration, spool and state
/// in a fresh folder, listening on a free port of 127.0.0.1, stopped by its
/// process id at the end. Its queues print through a test backend that
/// writes each job to a file in the queue's folder, or, when told, reports a
/// printer state reason and holds the job.
class PrivateCupsd {
public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    /// "127.0.0.1:PORT", for CUPS_SERVER and the commands' -h.
    std::string server() const;
    int port() const { return port_; }
    /// The scheduler's process, for a test that stops it for a while.
    pid_t pid() const { return pid_; }
    /// ipp://127.0.0.1:PORT/printers/QUEUE: the queue as an IPP printer.
    std::string printer_uri(const std::string& queue) const;

    /// Adds a raw queue, enabled and accepting jobs, printing in its mode:
    /// "" writes the job, "hold" holds it, "progress" holds it and reports
    /// a new printer-state-message several times a second, a reason such as
    /// "media-empty-error" is reported and the job held.
    void add_queue(const std::string& queue, const std::string& mode = "");
    /// Gives the queue a policy that asks for Basic authentication before
    /// it takes a job.
    void ask_password(const std::string& queue);
    /// Runs a CUPS command against this server: "cupsdisable Q", "cancel -a Q", ...
    void command(const std::string& line) const;

    /// Waits until the backend has started on a job of the queue.
    bool wait_backend_started(const std::string& queue, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    /// The bytes of the queue's last printed job, waiting for them until the time is up.
    std::string printed(const std::string& queue, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    /// The IPP state of the queue's newest job (7 canceled, 9 completed, ...), 0 when it has none.
    int newest_job_state(const std::string& queue) const;
    /// Waits until the queue's newest job has the state or the time is up; its state then.
    int wait_job_state(const std::string& queue, int state, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    /// The environment in which the program finds this server.
    std::vector<std::pair<std::string, std::string>> environment() const;

private:
    TempDir directory_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace wendrak::test_support
