#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/printers/printer_device.h"
#include "platform/printers/printer_condition.h"
#include "runtime/run_error.h"

namespace wendrak {

/// The printer's test double: every job's bytes kept in memory, and the
/// printer's conditions injected where a test wants them.
class FakePrinter final : public PrinterFactory {
public:
    std::string received;      ///< every byte that reached the printer, all jobs
    int opens = 0;             ///< jobs opened
    int writes = 0;            ///< write calls, the one that failed too
    int finishes = 0;          ///< jobs finished
    int abandons = 0;          ///< jobs abandoned
    bool open_now = false;     ///< a job is open
    HostStatus refuse_open;    ///< what opening reports; the printer opens when ok
    /// The printer takes this many bytes more, then reports write_failure.
    std::optional<std::size_t> takes_only;
    HostStatus write_failure = printer_condition(critical::out_of_paper);
    HostStatus finish_status;  ///< what finishing a job reports
    /// A stop signal that comes while the end of the job is awaited: raised
    /// by finish, once.
    std::optional<RunError> stop_while_finishing;

    HostResult<std::unique_ptr<PrinterDevice>> open() override {
        if (!refuse_open.ok()) return {nullptr, refuse_open};
        ++opens;
        open_now = true;
        return {std::make_unique<Job>(*this), {}};
    }

private:
    class Job final : public PrinterDevice {
    public:
        explicit Job(FakePrinter& printer) : printer_(printer) {}
        ~Job() override { printer_.open_now = false; }
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        HostStatus write(std::span<const std::uint8_t> bytes) override {
            ++printer_.writes;
            std::size_t taken = bytes.size();
            if (printer_.takes_only) taken = std::min(taken, *printer_.takes_only);
            printer_.received.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            if (!printer_.takes_only) return {};
            *printer_.takes_only -= taken;
            return taken == bytes.size() ? HostStatus{} : printer_.write_failure;
        }
        HostStatus finish() override {
            if (printer_.stop_while_finishing) {
                const RunError stop = *printer_.stop_while_finishing;
                printer_.stop_while_finishing.reset();
                throw stop;
            }
            ++printer_.finishes;
            printer_.open_now = false;
            return printer_.finish_status;
        }
        void abandon() override {
            ++printer_.abandons;
            printer_.open_now = false;
        }

    private:
        FakePrinter& printer_;
    };
};

}  // namespace wendrak
