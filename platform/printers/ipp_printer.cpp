#include "platform/printers/ipp_printer.h"

#include "platform/printers/network_libraries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/host_error_codes.h"
#include "platform/printers/handshake_watchdog.h"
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
    /// When the wait for the printer that is going on ends: the limit after
    /// its last progress. Every wait inside libcups ends there.
    Clock::time_point deadline{};

    IppJob() = default;
    IppJob(const IppJob&) = delete;
    IppJob& operator=(const IppJob&) = delete;
};

namespace {

constexpr std::size_t kGatherSize = 4096;
constexpr milliseconds kConnectInterval{1000};
constexpr milliseconds kShortestTry{250};
constexpr milliseconds kFollowInterval{250};
constexpr milliseconds kBusyInterval{1000};
// A cancel at the end of a run does not hold it up for long; after a stop
// signal, for less still.
constexpr milliseconds kCancelWait{1000};
constexpr milliseconds kCancelWaitStopping{500};
// libcups asks whether to go on waiting this often while the other side is silent.
constexpr double kWaitCheckSeconds = 0.25;

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

bool past(Clock::time_point deadline) { return Clock::now() >= deadline; }

// Goes on waiting for a silent printer until the deadline, and stops at
// once for a stop signal (raised once libcups has returned).
int keep_waiting(http_t*, void* data) {
    const IppJob& job = *static_cast<const IppJob*>(data);
    return !stop_signal_due() && !past(job.deadline) ? 1 : 0;
}

// libcups asks for a password when a printer or server wants one: no
// password is ever asked of the user, so the request goes unauthorised.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Makes the connection secure by the deadline. libcups bounds the TLS
// handshake by its own timeout and does not ask keep_waiting, so a watchdog
// cuts the handshake at the deadline or at a stop signal. The socket is
// asked for afresh each time: httpEncryption may reconnect on a new one.
bool encrypt_within(http_t* http, http_encryption_t encryption, Clock::time_point deadline) {
    const HandshakeWatchdog watchdog([http] { return cups().httpGetFd(http); }, deadline);
    return cups().httpEncryption(http, encryption) == 0;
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
// the server's certificate, within the deadline, tried about once a second
// (once with ServerWait::one_try). An encrypted connection is made secure
// with the waits bounded by the deadline, which the connect itself is not.
HttpConnection connect_within(IppJob& job, Clock::time_point deadline, ServerWait wait) {
    job.deadline = deadline;
    std::vector<http_addrlist_t> addresses = libcups_addresses(job.addresses);
    http_addrlist_t* const first = addresses.empty() ? nullptr : addresses.data();
    for (;;) {
        check_stop_signal();
        const Clock::time_point round = Clock::now();
        const auto attempt = std::max(kShortestTry, std::min(kConnectInterval, left_until(deadline)));
        HttpConnection http(cups().httpConnect2(job.host.c_str(), job.port, first, AF_UNSPEC,
                                                HTTP_ENCRYPTION_IF_REQUESTED, 1, static_cast<int>(attempt.count()),
                                                nullptr));
        if (http) {
            cups().httpSetTimeout(http.get(), kWaitCheckSeconds, keep_waiting, &job);
            const bool secure = job.encryption == HTTP_ENCRYPTION_IF_REQUESTED ||
                                encrypt_within(http.get(), job.encryption, deadline);
            check_stop_signal();
            if (secure) return http;
        }
        if (wait == ServerWait::one_try || past(deadline)) return nullptr;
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

// Posts the request and writes its IPP message; with a length of 0 the body
// is chunked and the document follows it. False when the connection failed.
bool post_request(IppJob& job, ipp_t* request, std::size_t length) {
    http_t* http = job.http.get();
    if (cups().httpGetState(http) != HTTP_STATE_WAITING) cups().httpFlush(http);
    cups().httpClearFields(http);
    cups().httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    cups().httpSetLength(http, length);
    if (cups().httpPost(http, job.resource.c_str()) != 0) return false;
    cups().ippSetState(request, IPP_STATE_IDLE);
    for (;;) {
        const ipp_state_t state = cups().ippWrite(http, request);
        if (state == IPP_STATE_DATA) return true;
        if (state == IPP_STATE_ERROR) return false;
    }
}

/// The HTTP status of an answer and its IPP message, if it had one that reads.
struct HttpAnswer {
    http_status_t status = HTTP_STATUS_ERROR;
    IppMessage message;
};

// Waits for the answer to the request posted, up to the deadline.
HttpAnswer take_answer(IppJob& job) {
    http_t* http = job.http.get();
    HttpAnswer answer;
    do {
        answer.status = past(job.deadline) ? HTTP_STATUS_ERROR : cups().httpUpdate(http);
    } while (answer.status == HTTP_STATUS_CONTINUE);
    if (answer.status != HTTP_STATUS_OK) return answer;
    IppMessage message(cups().ippNew());
    for (;;) {
        const ipp_state_t state = cups().ippRead(http, message.get());
        if (state == IPP_STATE_DATA) {
            answer.message = std::move(message);
            return answer;
        }
        if (state == IPP_STATE_ERROR) return answer;
    }
}

/// What came back for a request.
enum class Reply {
    answered,  ///< an IPP answer, whose status the caller judges
    silent,    ///< no answer by the deadline, a broken connection, or busy until the deadline
    unusable,  ///< an answer that cannot be used: a redirect, a demand for a password, an HTTP error, a malformed message
};

struct Exchange {
    Reply reply = Reply::silent;
    IppMessage answer;
};

// The statuses of a printer that cannot take the request now but may soon.
bool busy(const HttpAnswer& answer) {
    if (answer.status == HTTP_STATUS_SERVICE_UNAVAILABLE) return true;
    if (!answer.message) return false;
    const ipp_status_t status = cups().ippGetStatusCode(answer.message.get());
    return status == IPP_STATUS_ERROR_BUSY || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
           status == IPP_STATUS_ERROR_TEMPORARY;
}

// Ends an exchange that failed: the connection, in an unknown state, is dropped.
Exchange failed_exchange(IppJob& job, Reply reply) {
    job.http.reset();
    return {reply, nullptr};
}

// Sends a request that carries no document and takes its answer, all by the
// deadline. A busy printer is asked again about once a second. A redirect
// is not followed; an upgrade to TLS is made once.
Exchange exchange(IppJob& job, ipp_t* request) {
    bool upgraded = false;
    for (;;) {
        check_stop_signal();
        if (!job.http) return {Reply::silent, nullptr};
        if (!post_request(job, request, cups().ippLength(request))) {
            check_stop_signal();
            return failed_exchange(job, upgraded ? Reply::unusable : Reply::silent);
        }
        HttpAnswer answer = take_answer(job);
        check_stop_signal();
        if (answer.status == HTTP_STATUS_UPGRADE_REQUIRED && !upgraded) {
            upgraded = true;
            cups().httpFlush(job.http.get());
            const bool secure = encrypt_within(job.http.get(), HTTP_ENCRYPTION_REQUIRED, job.deadline);
            check_stop_signal();
            if (!secure) return failed_exchange(job, Reply::unusable);
            continue;
        }
        if (busy(answer)) {
            if (past(job.deadline)) return failed_exchange(job, Reply::silent);
            // A signal the run takes (a resize) may end a wait early: the
            // printer is asked again only once the interval has passed.
            const Clock::time_point again = std::min(Clock::now() + kBusyInterval, job.deadline);
            while (!past(again)) wait_for_handle(-1, 0, static_cast<int>(left_until(again).count()));
            if (past(job.deadline)) return failed_exchange(job, Reply::silent);
            continue;
        }
        if (answer.status == HTTP_STATUS_OK && answer.message) return {Reply::answered, std::move(answer.message)};
        // A read that broke off at the deadline is silence, not a malformed answer.
        const bool silent = answer.status == HTTP_STATUS_ERROR || past(job.deadline);
        return failed_exchange(job, silent ? Reply::silent : Reply::unusable);
    }
}

// Asks with the limit counted from now.
Exchange ask(IppJob& job, const IppMessage& request) {
    job.deadline = Clock::now() + job.limit;
    return exchange(job, request.get());
}

bool failed_status(ipp_t* answer) { return cups().ippGetStatusCode(answer) >= IPP_STATUS_REDIRECTION_OTHER_SITE; }

void cancel_job(IppJob& job) {
    if (job.job_id == 0) return;
    const milliseconds wait = std::min(job.limit, pending_stop_signal() != 0 ? kCancelWaitStopping : kCancelWait);
    const Clock::time_point deadline = Clock::now() + wait;
    if (!job.http) job.http = connect_within(job, deadline, ServerWait::one_try);
    job.deadline = deadline;
    const IppMessage request = new_request(job, IPP_OP_CANCEL_JOB);
    job.job_id = 0;
    if (job.http) exchange(job, request.get());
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

// The condition of an exchange that brought no usable answer.
HostStatus condition_of(Reply reply, std::uint8_t silence) {
    return printer_condition(reply == Reply::silent ? silence : critical::unknown_unit);
}

// Before the first byte: the printer is there, accepts jobs and takes a raw one.
HostStatus check_printer(IppJob& job, std::uint8_t unreachable) {
    static const char* const kWanted[] = {"printer-is-accepting-jobs", "document-format-supported", "printer-state",
                                          "printer-state-reasons"};
    IppMessage request = new_request(job, IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups().ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                         kWanted);
    const Exchange asked = ask(job, request);
    if (asked.reply != Reply::answered) return condition_of(asked.reply, unreachable);
    const PrinterAnswer answer = printer_answer_of(asked.answer.get());
    job.earlier_reasons = answer.reasons;
    job.format = answer.raw_format;
    if (answer.refused || !answer.accepting || job.format.empty()) return printer_condition(critical::unknown_unit);
    if (answer.state == ipp_state::printer_stopped) return printer_condition(critical::not_ready);
    return {};
}

HostStatus start_job(IppJob& job) {
    IppMessage create = new_request(job, IPP_OP_CREATE_JOB);
    cups().ippAddString(create.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "WENDRAK");
    const Exchange created = ask(job, create);
    // Silence from a printer that has answered already is a printer not answering.
    if (created.reply != Reply::answered) return condition_of(created.reply, critical::not_ready);
    job.job_id = integer_of(created.answer.get(), "job-id", IPP_TAG_INTEGER, 0);
    if (failed_status(created.answer.get()) || job.job_id == 0) {
        job.job_id = 0;
        return printer_condition(critical::unknown_unit);
    }
    // The document is streamed as the program prints, so memory does not grow with the report.
    const IppMessage send = new_request(job, IPP_OP_SEND_DOCUMENT);
    cups().ippAddString(send.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                        job.format.c_str());
    cups().ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
    job.deadline = Clock::now() + job.limit;
    job.document_open = job.http && post_request(job, send.get(), 0);
    check_stop_signal();
    return job.document_open ? HostStatus{} : printer_condition(critical::general_failure);
}

// The condition of a connection that failed while it carried the document.
HostStatus broken_document(IppJob& job) {
    job.document_open = false;
    job.http.reset();
    return printer_condition(past(job.deadline) ? critical::not_ready : critical::general_failure);
}

HostStatus send_pending(IppJob& job) {
    if (job.pending.empty()) return {};
    // Each send is new progress: the printer took the bytes before it.
    job.deadline = Clock::now() + job.limit;
    const auto sent =
        cups().httpWrite2(job.http.get(), reinterpret_cast<const char*>(job.pending.data()), job.pending.size());
    check_stop_signal();
    job.pending.clear();
    if (sent < 0) return broken_document(job);
    return {};
}

/// One look at the job: its view, when both answers came, and its progress.
struct JobLook {
    std::optional<JobView> view;
    JobProgress progress;
    friend bool operator==(const JobLook&, const JobLook&) = default;
};

JobLook look_at(IppJob& job) {
    static const char* const kJob[] = {"job-state", "job-state-reasons", "job-impressions-completed",
                                       "job-k-octets-processed"};
    static const char* const kPrinter[] = {"printer-state", "printer-state-reasons", "printer-state-message"};
    if (!job.http) job.http = connect_within(job, job.deadline, ServerWait::one_try);
    IppMessage job_request = new_request(job, IPP_OP_GET_JOB_ATTRIBUTES);
    cups().ippAddStrings(job_request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                         kJob);
    const Exchange job_answer = exchange(job, job_request.get());
    const int saved_id = std::exchange(job.job_id, 0);
    IppMessage printer_request = new_request(job, IPP_OP_GET_PRINTER_ATTRIBUTES);
    job.job_id = saved_id;
    cups().ippAddStrings(printer_request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                         nullptr, kPrinter);
    const Exchange printer_answer = exchange(job, printer_request.get());
    return {job_view_of(job_answer.answer.get(), printer_answer.answer.get()),
            job_progress_of(job_answer.answer.get(), printer_answer.answer.get())};
}

// Follows the job until it completes, a condition counts, or it shows no
// progress for the limit. Every look ends by the limit after the last progress.
HostStatus follow_job(IppJob& job) {
    std::optional<JobLook> last;
    Clock::time_point changed_at = Clock::now();
    for (;;) {
        job.deadline = changed_at + job.limit;
        JobLook look = look_at(job);
        const std::optional<JobView> view = look.view;
        if (view && look != last) {
            last = std::move(look);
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
        wait_for_handle(-1, 0, static_cast<int>(std::min(kFollowInterval, left_until(changed_at + job.limit)).count()));
    }
}

// Ends the document and takes the printer's answer to it. A printer that
// does not answer, or is busy, once it has the bytes has not taken the job.
HostStatus end_document(IppJob& job) {
    HostStatus status = send_pending(job);
    if (!status.ok()) return status;
    job.deadline = Clock::now() + job.limit;
    if (cups().httpWrite2(job.http.get(), "", 0) < 0) return broken_document(job);
    HttpAnswer answer = take_answer(job);
    job.document_open = false;
    check_stop_signal();
    if (answer.status == HTTP_STATUS_OK && answer.message && !failed_status(answer.message.get())) return {};
    job.http.reset();
    const bool silent = answer.status == HTTP_STATUS_ERROR || past(job.deadline) || busy(answer);
    return printer_condition(silent ? critical::not_ready : critical::general_failure);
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
    cups().cupsSetPasswordCB2(no_password, nullptr);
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
