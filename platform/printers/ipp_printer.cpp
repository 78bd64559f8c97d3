#include "platform/printers/ipp_printer.h"

#include "platform/printers/network_libraries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/host_error_codes.h"
#include "platform/printers/ipp_answers.h"
#include "platform/printers/ipp_job_state.h"
#include "platform/printers/name_lookup.h"
#include "platform/printers/printer_condition.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// The open job: its connection, where it goes, and the bytes gathered.
struct IppJob {
    HttpConnection http;
    std::string host;
    int port = 0;
    std::vector<HostAddress> addresses;  ///< where the host was found; none for the server's local socket
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    std::string printer_uri;
    std::string resource;
    std::string format;
    int job_id = 0;
    bool document_open = false;  ///< the document is being streamed on the connection
    std::vector<std::uint8_t> pending;
    std::vector<std::string> earlier_reasons;  ///< the printer's reasons before the job began
    milliseconds limit{30000};
    Clock::time_point stalled_since{};  ///< when the connection last stopped taking or giving bytes

    IppJob() = default;
    IppJob(const IppJob&) = delete;
    IppJob& operator=(const IppJob&) = delete;
};

namespace {

constexpr std::size_t kGatherSize = 4096;
constexpr milliseconds kConnectInterval{1000};
constexpr milliseconds kShortestTry{250};
constexpr milliseconds kFollowInterval{250};
// libcups asks whether to go on waiting this often while the other side is silent.
constexpr double kWaitCheckSeconds = 0.25;

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Goes on waiting for a silent printer until the limit has passed, and
// stops at once for a stop signal (raised once libcups has returned).
int keep_waiting(http_t*, void* data) {
    const IppJob& job = *static_cast<const IppJob*>(data);
    return !stop_signal_due() && Clock::now() - job.stalled_since < job.limit ? 1 : 0;
}

// Finds the host's addresses within the deadline, so that libcups, which
// would look the name up itself without a bound, is given them to connect
// to. A local socket's path needs no lookup. The status when none was found.
HostStatus find_host(IppJob& job, Clock::time_point deadline, std::uint8_t unreachable) {
    if (job.host.starts_with('/')) return {};
    HostAddresses found = look_up_host(job.host, job.port, deadline);
    if (found.outcome == LookupOutcome::no_such_name) return printer_condition(critical::unknown_unit);
    if (found.outcome == LookupOutcome::no_answer) return printer_condition(unreachable);
    job.addresses = std::move(found.addresses);
    return {};
}

// The addresses as libcups lists them; libcups copies the list it is given.
std::vector<http_addrlist_t> libcups_addresses(const std::vector<HostAddress>& addresses) {
    std::vector<http_addrlist_t> list(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::memcpy(&list[i].addr, &addresses[i].address, std::min(sizeof list[i].addr, std::size_t{addresses[i].length}));
        list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    return list;
}

// Connects to the addresses found, the name kept for the Host header and
// the server's certificate.
HttpConnection connect_within(IppJob& job, Clock::time_point deadline, ServerWait wait) {
    std::vector<http_addrlist_t> addresses = libcups_addresses(job.addresses);
    http_addrlist_t* const first = addresses.empty() ? nullptr : addresses.data();
    for (;;) {
        check_stop_signal();
        const Clock::time_point round = Clock::now();
        const auto attempt = std::max(kShortestTry, std::min(kConnectInterval, left_until(deadline)));
        HttpConnection http(cups().httpConnect2(job.host.c_str(), job.port, first, AF_UNSPEC, job.encryption, 1,
                                                static_cast<int>(attempt.count()), nullptr));
        if (http) {
            cups().httpSetTimeout(http.get(), kWaitCheckSeconds, keep_waiting, &job);
            return http;
        }
        if (wait == ServerWait::one_try || left_until(deadline).count() == 0) return nullptr;
        wait_for_handle(-1, 0, static_cast<int>(std::min(left_until(round + kConnectInterval), left_until(deadline)).count()));
    }
}

IppMessage new_request(const IppJob& job, ipp_op_t operation) {
    IppMessage request(cups().ippNewRequest(operation));
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        job.printer_uri.c_str());
    if (job.job_id != 0) {
        cups().ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.job_id);
    }
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                        cups().cupsUser());
    return request;
}

// Sends a request and takes its answer; none when none came. libcups deletes
// the request; the answer is owned before a stop signal can be raised.
IppMessage ask(IppJob& job, IppMessage request) {
    job.stalled_since = Clock::now();
    IppMessage response(cups().cupsDoRequest(job.http.get(), request.release(), job.resource.c_str()));
    check_stop_signal();
    return response;
}

void cancel_job(IppJob& job) {
    if (job.job_id == 0) return;
    if (!job.http) job.http = connect_within(job, Clock::now(), ServerWait::one_try);
    if (!job.http) return;
    job.limit = std::min(job.limit, milliseconds(2000));  // the run is ending: do not hold it up
    job.stalled_since = Clock::now();
    const IppMessage answer(
        cups().cupsDoRequest(job.http.get(), new_request(job, IPP_OP_CANCEL_JOB).release(), job.resource.c_str()));
    job.job_id = 0;
}

// Where a cups: queue lives on the server that libcups finds by its own rules.
bool aim_at_queue(IppJob& job, std::string queue) {
    if (queue.empty()) {
        const CupsDestination destination(cups().cupsGetNamedDest(job.http.get(), nullptr, nullptr));
        if (!destination) return false;
        queue = destination->name;
    }
    std::array<char, HTTP_MAX_URI> uri{};
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri.data(), static_cast<int>(uri.size()), "ipp", nullptr, "localhost",
                     cups().ippPort(), "/printers/%s", queue.c_str());
    job.printer_uri = uri.data();
    job.resource = "/printers/" + queue;
    return true;
}

// Before the first byte: the printer is there, accepts jobs and takes a raw one.
HostStatus check_printer(IppJob& job, std::uint8_t unreachable) {
    static const char* const kWanted[] = {"printer-is-accepting-jobs", "document-format-supported", "printer-state",
                                          "printer-state-reasons"};
    IppMessage request = new_request(job, IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups().ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                         kWanted);
    const IppMessage response = ask(job, std::move(request));
    if (!response) return printer_condition(unreachable);
    const PrinterAnswer answer = printer_answer_of(response.get());
    job.earlier_reasons = answer.reasons;
    job.format = answer.raw_format;
    if (answer.refused || !answer.accepting || job.format.empty()) return printer_condition(critical::unknown_unit);
    if (answer.state == ipp_state::printer_stopped) return printer_condition(critical::not_ready);
    return {};
}

HostStatus start_job(IppJob& job) {
    IppMessage create = new_request(job, IPP_OP_CREATE_JOB);
    cups().ippAddString(create.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "WENDRAK");
    const IppMessage created = ask(job, std::move(create));
    job.job_id = integer_of(created.get(), "job-id", IPP_TAG_INTEGER, 0);
    const bool made = created && cups().ippGetStatusCode(created.get()) < IPP_STATUS_REDIRECTION_OTHER_SITE;
    if (!made || job.job_id == 0) {
        job.job_id = 0;
        return printer_condition(critical::unknown_unit);
    }
    // The document is streamed as the program prints, so memory does not grow with the report.
    // libcups sends the request and leaves it to its owner here.
    const IppMessage send = new_request(job, IPP_OP_SEND_DOCUMENT);
    cups().ippAddString(send.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                        job.format.c_str());
    cups().ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
    job.stalled_since = Clock::now();
    const http_status_t sending =
        cups().cupsSendRequest(job.http.get(), send.get(), job.resource.c_str(), CUPS_LENGTH_VARIABLE);
    job.document_open = sending == HTTP_STATUS_CONTINUE;
    check_stop_signal();
    return job.document_open ? HostStatus{} : printer_condition(critical::general_failure);
}

HostStatus send_pending(IppJob& job) {
    if (job.pending.empty()) return {};
    job.stalled_since = Clock::now();
    const http_status_t sent = cups().cupsWriteRequestData(job.http.get(), reinterpret_cast<const char*>(job.pending.data()),
                                                    job.pending.size());
    check_stop_signal();
    job.pending.clear();
    if (sent == HTTP_STATUS_CONTINUE) return {};
    return printer_condition(Clock::now() - job.stalled_since >= job.limit ? critical::not_ready
                                                                          : critical::general_failure);
}

std::optional<JobView> look_at(IppJob& job) {
    static const char* const kJob[] = {"job-state", "job-state-reasons"};
    static const char* const kPrinter[] = {"printer-state", "printer-state-reasons"};
    IppMessage job_request = new_request(job, IPP_OP_GET_JOB_ATTRIBUTES);
    cups().ippAddStrings(job_request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                         kJob);
    const IppMessage job_answer = ask(job, std::move(job_request));
    const int saved_id = std::exchange(job.job_id, 0);
    IppMessage printer_request = new_request(job, IPP_OP_GET_PRINTER_ATTRIBUTES);
    job.job_id = saved_id;
    cups().ippAddStrings(printer_request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                         nullptr, kPrinter);
    const IppMessage printer_answer = ask(job, std::move(printer_request));
    return job_view_of(job_answer.get(), printer_answer.get());
}

// Follows the job until it completes or a condition counts.
HostStatus follow_job(IppJob& job) {
    std::optional<JobView> last;
    Clock::time_point changed_at = Clock::now();
    for (;;) {
        const std::optional<JobView> view = look_at(job);
        if (view != last) {
            last = view;
            changed_at = Clock::now();
        }
        const Stillness stillness =
            Clock::now() - changed_at >= job.limit ? Stillness::unchanged_for_limit : Stillness::changing;
        if (!view) {
            if (stillness == Stillness::unchanged_for_limit) return printer_condition(critical::not_ready);
        } else {
            const JobVerdict verdict = judge_job(*view, job.earlier_reasons, stillness);
            if (verdict.standing == JobStanding::completed) return {};
            if (verdict.standing == JobStanding::failed) {
                // Cancelled or aborted already: there is nothing left to cancel.
                if (view->job_state >= ipp_state::job_canceled) job.job_id = 0;
                return printer_condition(verdict.failure);
            }
        }
        wait_for_handle(-1, 0, static_cast<int>(kFollowInterval.count()));
    }
}

HostStatus end_document(IppJob& job) {
    HostStatus status = send_pending(job);
    if (!status.ok()) return status;
    job.stalled_since = Clock::now();
    const IppMessage response(cups().cupsGetResponse(job.http.get(), job.resource.c_str()));
    job.document_open = false;
    check_stop_signal();
    if (!response || cups().ippGetStatusCode(response.get()) >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        status = printer_condition(critical::general_failure);
    }
    return status;
}

}  // namespace

IppPrinter::IppPrinter() = default;
IppPrinter::~IppPrinter() = default;

HostStatus IppPrinter::write(std::span<const std::uint8_t> bytes) {
    return send_each_byte(bytes, [this](std::uint8_t byte) { return write_ipp_printer(*this, byte); });
}

HostStatus IppPrinter::finish() { return finish_ipp_printer(*this); }

void IppPrinter::abandon() { abandon_ipp_printer(*this); }

bool ipp_printer_open(const IppPrinter& printer) { return printer.job != nullptr; }

HostStatus open_ipp_printer(IppPrinter& printer, const PrinterAddress& address, milliseconds limit, ServerWait wait) {
    if (cups_library() == nullptr) return printer_condition(critical::unknown_unit);
    auto job = std::make_unique<IppJob>();
    job->limit = limit;
    const bool queue = address.scheme == PrinterScheme::cups_queue;
    // A CUPS server that does not answer means no such printer; a printer
    // that does not answer is one that is not ready.
    const std::uint8_t unreachable = queue ? critical::unknown_unit : critical::not_ready;
    if (queue) {
        job->host = cups().cupsServer();
        job->port = cups().ippPort();
        job->encryption = cups().cupsEncryption();
    } else {
        job->host = address.host;
        job->port = address.port;
        job->encryption = address.scheme == PrinterScheme::ipps ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
        std::array<char, HTTP_MAX_URI> uri{};
        cups().httpAssembleURI(HTTP_URI_CODING_ALL, uri.data(), static_cast<int>(uri.size()),
                        address.scheme == PrinterScheme::ipps ? "ipps" : "ipp", nullptr, job->host.c_str(),
                        job->port, address.path.c_str());
        job->printer_uri = uri.data();
        job->resource = address.path;
    }
    const Clock::time_point deadline = Clock::now() + limit;
    if (HostStatus found = find_host(*job, deadline, unreachable); !found.ok()) return found;
    job->http = connect_within(*job, deadline, wait);
    if (!job->http) return printer_condition(unreachable);
    if (queue && !aim_at_queue(*job, address.path)) return printer_condition(critical::unknown_unit);
    HostStatus status = check_printer(*job, unreachable);
    if (status.ok()) status = start_job(*job);
    if (!status.ok()) {
        cancel_job(*job);
        return status;
    }
    printer.job = std::move(job);
    return {};
}

HostStatus write_ipp_printer(IppPrinter& printer, std::uint8_t byte) {
    IppJob& job = *printer.job;
    job.pending.push_back(byte);
    if (job.pending.size() < kGatherSize) return {};
    return send_pending(job);
}

HostStatus finish_ipp_printer(IppPrinter& printer) {
    if (!printer.job) return {};
    IppJob& job = *printer.job;
    HostStatus status = end_document(job);
    if (status.ok()) status = follow_job(job);
    if (status.ok()) job.job_id = 0;
    abandon_ipp_printer(printer);
    return status;
}

void abandon_ipp_printer(IppPrinter& printer) {
    if (!printer.job) return;
    IppJob& job = *printer.job;
    // A connection in the middle of the document cannot carry the cancel.
    if (job.document_open && job.http) {
        job.http.reset();
        job.document_open = false;
    }
    cancel_job(job);
    printer.job.reset();
}

}  // namespace wendrak
