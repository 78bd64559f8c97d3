// A network printer that does what the fuzzer chose, against the real raw
// port and IPP code: a printer of the target's own on 127.0.0.1 takes a
// job that the program opens, prints and finishes through the printer
// settings, as the print pass does. Whatever the printer does, the run must
// end with completion or one of the printer's documented failures (not
// ready, no such unit, out of paper, write fault, I/O error), within the
// busy limit after the printer's last progress plus a little slack; a run
// that goes on past that is stopped and counts as a finding.
//
// The raw port reads as the fuzzer says: a script of reads, pauses, a
// half close and bytes sent back, then for ever one behaviour (take the
// rest and close, stall, close, reset, take the rest and keep the
// connection open, take the rest and reset); or it refuses the connection;
// or it is a slow printer that takes every byte in blocks with short
// pauses and closes, which must complete with every byte.
//
// The IPP printer answers each request with a script of answers, then for
// ever with one more: any bytes; an HTTP status (redirects, 401, 426,
// server errors); no answer; a closed connection; or an IPP answer built
// from the encoding with the attributes the program reads (a status code,
// printer and job states, reasons, counters), whole or cut short. Shapes
// whose end the printer's rules fix are checked for it: a request that gets
// a 401 before the job is "no such unit"; a printer that stops answering,
// and a busy printer that never takes the job, are "not ready"; a printer
// that answers every request well completes with every byte.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/loopback_peer.h"
#include "platform/files/host_error_codes.h"
#include "platform/host_settings.h"
#include "platform/printers/host_printers.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;
using std::chrono::milliseconds;

// Short, so that each input is quick; the slack covers the sanitizers, the
// cancel of a failed job and libcups's own waits.
constexpr milliseconds kLimit{300};
constexpr char kLimitSetting[] = "0.3";
constexpr milliseconds kSlack{1000};
constexpr std::size_t kJobSizes[] = {1, 80, 4096, 12000, 40000, 200000};

std::string job_bytes(std::size_t size) {
    std::string job(size, '\0');
    for (std::size_t i = 0; i < size; ++i) job[i] = static_cast<char>(i % 251);
    return job;
}

int pause_ms(FuzzInput& input) { return (input.byte() % 16) * 30; }

// ---- The raw port.

enum class RawStep { read, pause, half_close, talk_back };
enum class RawTail { take_rest_close, stall, close_now, reset_now, take_rest_keep_open, take_rest_reset };

struct RawScript {
    bool refused = false;
    bool slow = false;  ///< blocks of 4096 with pauses shorter than the limit, then close
    int slow_pause_ms = 0;
    std::vector<std::pair<RawStep, int>> steps;  ///< each with its byte count or pause
    RawTail tail = RawTail::take_rest_close;
};

RawScript raw_script(FuzzInput& input, int mode) {
    RawScript script;
    if (mode == 2) {
        script.refused = true;
        return script;
    }
    if (mode == 1) {
        script.slow = true;
        // Up to 0.7 of the limit: each block that the printer takes opens its small window again, which the program can see.
        script.slow_pause_ms = static_cast<int>(kLimit.count()) * (input.byte() % 8) / 10;
        return script;
    }
    for (int i = input.number(0, 10); i > 0; --i) {
        const auto step = static_cast<RawStep>(input.byte() % 4);
        int amount = 0;
        if (step == RawStep::read) amount = 1 << (input.byte() % 18);
        if (step == RawStep::pause) amount = pause_ms(input);
        if (step == RawStep::talk_back) amount = input.number(1, 64);
        script.steps.emplace_back(step, amount);
    }
    script.tail = static_cast<RawTail>(input.byte() % 6);
    return script;
}

/// The raw port's thread: it plays the script on the one connection and
/// keeps every byte it took.
class RawPrinter {
public:
    explicit RawPrinter(RawScript script)
        : script_(std::move(script)), peer_(!script_.refused, script_.slow ? 4096 : 0) {
        if (!script_.refused) thread_ = std::thread([this] { serve(); });
    }
    ~RawPrinter() {
        peer_.stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackPeer& peer() { return peer_; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Takes up to count bytes, fewer at the program's end of the job; false
    // when the connection broke or the run is over.
    bool take(int fd, std::size_t count) {
        while (count > 0 && !ended_) {
            short ready = 0;
            if (!peer_.wait(fd, POLLIN, -1, &ready)) return false;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, std::min(count, sizeof buffer), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return false;
            if (n == 0) {
                ended_ = true;
                break;
            }
            count -= static_cast<std::size_t>(n);
            peer_.mark_progress();
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Keeps the connection as it is, reading nothing, until it breaks or the run is over.
    void hold(int fd) {
        short ready = 0;
        while (peer_.wait(fd, 0, -1, &ready) && (ready & (POLLERR | POLLHUP)) == 0) {
        }
        close(fd);
    }

    void serve() {
        const int fd = peer_.accept_one();
        if (fd < 0) return;
        peer_.mark_progress();
        if (script_.slow) {
            while (take(fd, 4096) && !ended_ && peer_.pause(script_.slow_pause_ms)) {
            }
            close(fd);
            return;
        }
        for (const auto& [step, amount] : script_.steps) {
            bool going = true;
            switch (step) {
            case RawStep::read: going = take(fd, static_cast<std::size_t>(amount)); break;
            case RawStep::pause: going = peer_.pause(amount); break;
            case RawStep::half_close: shutdown(fd, SHUT_WR); break;
            case RawStep::talk_back: going = peer_.send_all(fd, std::string(static_cast<std::size_t>(amount), 'K')); break;
            }
            peer_.mark_progress();
            if (!going) return hold(fd);
        }
        switch (script_.tail) {
        case RawTail::take_rest_close:
            take(fd, SIZE_MAX);
            close(fd);
            break;
        case RawTail::stall: hold(fd); break;
        case RawTail::close_now: close(fd); break;
        case RawTail::reset_now: LoopbackPeer::reset(fd); break;
        case RawTail::take_rest_keep_open:
            take(fd, SIZE_MAX);
            hold(fd);
            break;
        case RawTail::take_rest_reset:
            take(fd, SIZE_MAX);
            LoopbackPeer::reset(fd);
            break;
        }
    }

    RawScript script_;
    LoopbackPeer peer_;
    std::mutex mutex_;
    std::string received_;
    bool ended_ = false;  ///< the program has ended its sending side
    std::thread thread_;
};

// ---- The IPP printer.

enum class AnswerKind { ipp, http_status, any_bytes, silent, close };

constexpr int kOperationCreateJob = 0x0005;
constexpr int kOperationSendDocument = 0x0006;
constexpr int kOperationCancelJob = 0x0008;
constexpr int kOperationGetJob = 0x0009;
constexpr int kOperationGetPrinter = 0x000B;
constexpr int kBusyStatuses[] = {0x0502, 0x0505, 0x0507};  // service unavailable, temporary error, busy
constexpr int kOtherStatuses[] = {0x0001, 0x0400, 0x0401, 0x0402, 0x0403, 0x0406, 0x040A,
                                  0x0500, 0x0501, 0x0504, 0x0506, 0x0508, 0x03FF};
constexpr int kHttpStatuses[] = {301, 302, 303, 307, 308, 401, 403, 404, 426, 500, 503, 505, 100, 204};
constexpr std::string_view kReasons[] = {
    "none", "media-empty-error", "media-needed", "media-jam-warning", "toner-empty", "offline-report", "paused",
    "connecting-to-device", "door-open-error", "job-printing", "processing-to-stop-point", "job-completed-successfully",
    "aborted-by-system", "cover-open-report", "marker-supply-empty-warning", "timed-out"};
constexpr std::string_view kFormats[] = {"application/octet-stream", "application/vnd.cups-raw", "application/pdf",
                                         "image/pwg-raster"};

struct Answer {
    AnswerKind kind = AnswerKind::ipp;
    int delay_ms = 0;
    int status = 0;  ///< IPP status, or HTTP status for http_status
    bool busy = false;
    bool accepting = true;
    int format = 0;
    int printer_state = 3;
    int printer_reason = 0;
    int job_id = 7;
    int job_state = 9;
    int job_reason = 0;
    int completed_looks = -1;  ///< when set, the job completes at this look and is processing before
    int impressions = 0;
    int cut = 0;  ///< the body cut short to this many bytes (0: whole)
    bool cut_length_whole = false;  ///< the cut body still says its whole length: the rest never comes
    bool close_after = false;
    bool location_here = false;  ///< a redirect back to this printer rather than a closed port
    std::string bytes;
};

int chosen_job_state(FuzzInput& input) {
    const std::uint8_t b = input.byte();
    return b < 0x80 ? 9 : 3 + b % 7;  // mostly completed, else pending to completed
}

Answer ipp_answer(FuzzInput& input) {
    Answer answer;
    const std::uint8_t status = input.byte();
    if (status >= 0xE0) {
        answer.status = kBusyStatuses[status % std::size(kBusyStatuses)];
        answer.busy = true;
    } else if (status >= 0xB0) {
        answer.status = kOtherStatuses[status % std::size(kOtherStatuses)];
    }
    const std::uint8_t printer = input.byte();
    answer.accepting = printer % 16 != 15;
    answer.format = printer % 8 == 1 ? 2 + printer / 8 % 2 : printer / 16 % 2;
    answer.printer_state = printer >= 0xD0 ? 3 + printer % 3 : 3;
    answer.printer_reason = input.byte() < 0xA0 ? 0 : input.byte() % static_cast<int>(std::size(kReasons));
    answer.job_id = input.byte() % 8 == 7 ? 0 : 7;
    answer.job_state = chosen_job_state(input);
    answer.job_reason = input.byte() < 0xA0 ? 0 : input.byte() % static_cast<int>(std::size(kReasons));
    answer.impressions = input.byte() % 4;
    if (input.byte() >= 0xE0) {
        answer.cut = input.number(1, 120);
        answer.cut_length_whole = (input.byte() & 1) != 0;
    }
    return answer;
}

Answer chosen_answer(FuzzInput& input) {
    const std::uint8_t kind = input.byte();
    Answer answer;
    switch (kind % 10) {
    case 0: case 1: case 2: case 3: case 4: answer = ipp_answer(input); break;
    case 5: case 6:
        answer.kind = AnswerKind::http_status;
        answer.status = kHttpStatuses[input.byte() % std::size(kHttpStatuses)];
        answer.location_here = (input.byte() & 1) != 0;
        break;
    case 7:
        answer.kind = AnswerKind::any_bytes;
        answer.bytes = input.counted_bytes();
        break;
    case 8: answer.kind = AnswerKind::silent; break;
    default: answer.kind = AnswerKind::close; break;
    }
    answer.close_after = kind >= 0xF0;
    if (kind % 4 == 3) answer.delay_ms = pause_ms(input);
    return answer;
}

struct IppScript {
    std::vector<Answer> answers;  ///< the first requests' answers, in turn
    Answer tail;                  ///< every later request's
};

IppScript ipp_script(FuzzInput& input, int mode) {
    IppScript script;
    if (mode == 1) {
        // A printer that answers every request well and completes the job after a few looks.
        script.tail.completed_looks = input.byte() % 4;
        script.tail.impressions = 1;
        return script;
    }
    for (int i = input.number(0, 8); i > 0; --i) script.answers.push_back(chosen_answer(input));
    script.tail = chosen_answer(input);
    if (mode == 2) {
        for (Answer& answer : script.answers) {
            answer.kind = AnswerKind::any_bytes;
            answer.bytes = input.counted_bytes();
        }
    }
    return script;
}

std::string two_bytes(int value) { return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)}; }
std::string four_bytes(int value) { return two_bytes(value >> 16) + two_bytes(value); }

std::string attribute(int tag, std::string_view name, std::string_view value) {
    return std::string(1, static_cast<char>(tag)) + two_bytes(static_cast<int>(name.size())) + std::string(name) +
           two_bytes(static_cast<int>(value.size())) + std::string(value);
}

std::string integer_attribute(int tag, std::string_view name, int value) { return attribute(tag, name, four_bytes(value)); }

/// What the printer knows of the request it answers.
struct Request {
    int operation = 0;
    int request_id = 1;
};

// A job's impressions counter advances with each look at it up to this many
// looks, then stands still, so that a job that prints for a while still ends.
constexpr int kMostAdvancingLooks = 8;

std::string ipp_body(const Answer& answer, const Request& request, int job_looks) {
    std::string body = std::string("\x02\x00", 2) + two_bytes(answer.status) + four_bytes(request.request_id);
    body += '\x01' + attribute(0x47, "attributes-charset", "utf-8") + attribute(0x48, "attributes-natural-language", "en");
    if (answer.status < 0x0400) {
        if (request.operation == kOperationGetPrinter) {
            body += '\x04';
            body += attribute(0x22, "printer-is-accepting-jobs", std::string(1, answer.accepting ? '\x01' : '\x00'));
            body += attribute(0x49, "document-format-supported", kFormats[static_cast<std::size_t>(answer.format)]);
            body += integer_attribute(0x23, "printer-state", answer.printer_state);
            body += attribute(0x44, "printer-state-reasons", kReasons[static_cast<std::size_t>(answer.printer_reason)]);
            body += attribute(0x41, "printer-state-message", "");
        } else if (request.operation == kOperationCreateJob || request.operation == kOperationSendDocument ||
                   request.operation == kOperationGetJob) {
            int state = answer.job_state;
            if (answer.completed_looks >= 0) state = job_looks > answer.completed_looks ? 9 : 5;
            if (request.operation != kOperationGetJob && answer.completed_looks >= 0) state = 3;
            body += '\x02';
            body += integer_attribute(0x21, "job-id", answer.job_id);
            body += integer_attribute(0x23, "job-state", state);
            body += attribute(0x44, "job-state-reasons", kReasons[static_cast<std::size_t>(answer.job_reason)]);
            body += integer_attribute(0x21, "job-impressions-completed",
                                      answer.impressions * std::min(job_looks, kMostAdvancingLooks));
            body += integer_attribute(0x21, "job-k-octets-processed", 0);
        }
    }
    body += '\x03';
    return body;
}

// Where a request's attributes end and its document begins: after the end
// tag, walking the groups' attributes (a value tag, a counted name, a
// counted value).
std::size_t attributes_end(std::string_view body) {
    const auto count_at = [&](std::size_t at) {
        return at + 1 < body.size() ? static_cast<std::size_t>(static_cast<unsigned char>(body[at]) << 8 | static_cast<unsigned char>(body[at + 1])) : 0;
    };
    std::size_t at = 8;
    while (at < body.size()) {
        const auto tag = static_cast<unsigned char>(body[at]);
        if (tag == 0x03) return at + 1;
        if (tag < 0x10) {
            ++at;
            continue;
        }
        at += 3 + count_at(at + 1);
        at += 2 + count_at(at);
    }
    return body.size();
}

std::string http_answer(const Answer& answer, const Request& request, int job_looks, int port) {
    const std::string connection = answer.close_after ? "Connection: close\r\n" : "";
    if (answer.kind == AnswerKind::any_bytes) return answer.bytes;
    if (answer.kind == AnswerKind::http_status) {
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\n" + connection;
        if (answer.status >= 300 && answer.status < 400) {
            head += "Location: http://127.0.0.1:" + std::to_string(answer.location_here ? port : 1) + "/ipp/print\r\n";
        }
        if (answer.status == 401) head += "WWW-Authenticate: Basic realm=\"printer\"\r\n";
        if (answer.status == 426) head += "Upgrade: TLS/1.2,HTTP/1.1\r\nConnection: Upgrade\r\n";
        if (answer.status == 503) head += "Retry-After: 1\r\n";
        return head + (answer.status == 100 ? "\r\n" : "Content-Length: 0\r\n\r\n");
    }
    std::string body = ipp_body(answer, request, job_looks);
    const std::size_t whole = body.size();
    if (answer.cut > 0) body.resize(std::min(body.size(), static_cast<std::size_t>(answer.cut)));
    return "HTTP/1.1 200 OK\r\n" + connection + "Content-Type: application/ipp\r\nContent-Length: " +
           std::to_string(answer.cut_length_whole ? whole : body.size()) + "\r\n\r\n" + body;
}

/// One request as the printer saw it, and how it answered.
struct Served {
    int operation = 0;
    AnswerKind kind = AnswerKind::ipp;
    int status = 0;
    bool busy = false;
    bool from_tail = false;
};

/// The IPP printer's thread: one connection at a time (a new one replaces
/// the last), each request answered in turn as the script says.
class IppPrinter {
public:
    explicit IppPrinter(IppScript script) : script_(std::move(script)), peer_(true, 0) {
        thread_ = std::thread([this] { serve(); });
    }
    ~IppPrinter() {
        peer_.stop();
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    LoopbackPeer& peer() { return peer_; }
    std::vector<Served> served() {
        std::lock_guard lock(mutex_);
        return served_;
    }
    std::string document() {
        std::lock_guard lock(mutex_);
        return document_;
    }

private:
    // More bytes of the connection into the buffer; false when it ended, a
    // new connection came or the run is over. A new connection replaces it.
    bool fill() {
        for (;;) {
            short ready = 0;
            if (!peer_.wait(fd_, POLLIN, 50, &ready)) return false;
            if (ready == 0) {
                pollfd waiting{peer_.listen_fd(), POLLIN, 0};
                if (poll(&waiting, 1, 0) > 0) {
                    close(fd_);
                    fd_ = -1;
                    return false;
                }
                continue;
            }
            char chunk[8192];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            if (in_document_) peer_.mark_progress();
            return true;
        }
    }

    bool take_line(std::string& line) {
        std::size_t end;
        while ((end = buffer_.find("\r\n")) == std::string::npos) {
            if (!fill()) return false;
        }
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
    }

    bool take_bytes(std::size_t count, std::string& into) {
        while (buffer_.size() < count) {
            if (!fill()) return false;
        }
        into += buffer_.substr(0, count);
        buffer_.erase(0, count);
        return true;
    }

    static std::string lowered(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // The next request, read to its end; none when the connection ended.
    std::optional<Request> read_request() {
        std::string line;
        std::size_t length = 0;
        bool chunked = false;
        bool expect = false;
        do {
            if (!take_line(line)) return std::nullopt;
        } while (line.empty());
        while (take_line(line) && !line.empty()) {
            const std::string header = lowered(line);
            if (header.starts_with("content-length:")) length = std::strtoul(header.c_str() + 15, nullptr, 10);
            if (header.starts_with("transfer-encoding:") && header.find("chunked") != std::string::npos) chunked = true;
            if (header.starts_with("expect:")) expect = true;
        }
        if (expect && !peer_.send_all(fd_, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
        std::string body;
        if (!chunked) {
            if (!take_bytes(length, body)) return std::nullopt;
        } else {
            // The document comes in chunks as the program prints; each counts as progress.
            in_document_ = !document_seen_;
            document_seen_ = true;
            for (;;) {
                if (!take_line(line)) return std::nullopt;
                const std::size_t size = std::strtoul(line.c_str(), nullptr, 16);
                if (size == 0) {
                    while (take_line(line) && !line.empty()) {
                    }
                    break;
                }
                if (!take_bytes(size + 2, body)) return std::nullopt;
                body.resize(body.size() - 2);
            }
            in_document_ = false;
        }
        Request request;
        if (body.size() >= 8) {
            request.operation = static_cast<unsigned char>(body[2]) << 8 | static_cast<unsigned char>(body[3]);
            request.request_id = static_cast<int>(static_cast<unsigned char>(body[4]) << 24 | static_cast<unsigned char>(body[5]) << 16 |
                                                  static_cast<unsigned char>(body[6]) << 8 | static_cast<unsigned char>(body[7]));
        }
        if (request.operation == kOperationSendDocument) {
            std::lock_guard lock(mutex_);
            document_ += body.substr(std::min(body.size(), attributes_end(body)));
        }
        return request;
    }

    void serve() {
        int job_looks = 0;
        std::size_t next = 0;
        for (;;) {
            if (fd_ < 0) {
                fd_ = peer_.accept_one();
                buffer_.clear();
                if (fd_ < 0) return;
            }
            const std::optional<Request> request = read_request();
            if (peer_.stopping()) return;
            if (!request) {
                if (fd_ >= 0) close(fd_);
                fd_ = -1;
                continue;
            }
            const bool from_tail = next >= script_.answers.size();
            const Answer& answer = from_tail ? script_.tail : script_.answers[next];
            ++next;
            if (request->operation == kOperationGetJob) ++job_looks;
            {
                std::lock_guard lock(mutex_);
                served_.push_back({request->operation, answer.kind, answer.status, answer.busy, from_tail});
            }
            if (answer.delay_ms > 0 && !peer_.pause(answer.delay_ms)) return;
            bool open = true;
            if (answer.kind == AnswerKind::silent) {
                // Hold the connection, answering nothing, until the program gives up on it.
                while (fill()) {
                }
                open = false;
            } else if (answer.kind != AnswerKind::close) {
                open = peer_.send_all(fd_, http_answer(answer, *request, job_looks, peer_.port())) && !answer.close_after;
            } else {
                open = false;
            }
            // A job whose counter still advances is printing: that is progress
            // too, also from the answer given for ever.
            const bool advancing = request->operation == kOperationGetJob && answer.impressions > 0 &&
                                   job_looks <= kMostAdvancingLooks;
            if (!from_tail || advancing) peer_.mark_progress();
            if (!open && fd_ >= 0) {
                close(fd_);
                fd_ = -1;
            }
        }
    }

    IppScript script_;
    LoopbackPeer peer_;
    int fd_ = -1;
    std::string buffer_;
    bool in_document_ = false;
    bool document_seen_ = false;
    std::mutex mutex_;
    std::vector<Served> served_;
    std::string document_;
    std::thread thread_;
};

// ---- The run.

struct RunEnd {
    HostStatus status;
    milliseconds took{0};
    milliseconds after_progress{0};  ///< from the printer's last progress to the end
};

std::string shown(const HostStatus& status) {
    if (status.ok()) return "completion";
    if (status.device_failure) return "device failure " + std::to_string(status.device_failure->code);
    return "status " + std::to_string(status.code) + (status.short_write ? " short write" : "");
}

/// Stops the fuzz run when the print run goes on past the limit after the
/// printer's last progress, plus the slack: libcups may be waiting inside a
/// call that nothing else ends.
class Watchdog {
public:
    /// seen: what the printer has seen of the run so far.
    Watchdog(const LoopbackPeer& peer, std::string what, std::function<std::string()> seen)
        : peer_(peer), what_(std::move(what)), seen_(std::move(seen)) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        const PeerClock::time_point start = PeerClock::now();
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, milliseconds(20), [this] { return done_; })) {
            const PeerClock::time_point due = std::max(start, peer_.progress_at()) + kLimit + kSlack;
            if (PeerClock::now() > due) {
                const auto took = std::chrono::duration_cast<milliseconds>(PeerClock::now() - start).count();
                mismatch("a run ends within the limit after the printer's last progress",
                         what_ + seen_() + "\nstill running after " + std::to_string(took) + " ms");
            }
        }
    }

    const LoopbackPeer& peer_;
    std::string what_;
    std::function<std::string()> seen_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

/// Opens the printer the setting names, prints the job and finishes it, as
/// the print pass does: a failed write abandons the job.
RunEnd print_job(const std::string& setting, const std::string& job, const LoopbackPeer& peer, const std::string& what,
                 std::function<std::string()> seen) {
    const Watchdog watchdog(peer, what, std::move(seen));
    const PeerClock::time_point start = PeerClock::now();
    HostSettings settings;
    settings.lpt1 = setting;
    settings.lpt1_timeout = kLimitSetting;
    const auto printers = open_host_printers(settings);
    auto [device, status] = printers->open();
    if (device) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(job.data());
        for (std::size_t at = 0; at < job.size() && status.ok(); at += 512) {
            status = device->write({bytes + at, std::min<std::size_t>(512, job.size() - at)});
        }
        if (status.ok()) {
            status = device->finish();
        } else {
            device->abandon();
        }
    }
    const PeerClock::time_point end = PeerClock::now();
    const auto since = [&](PeerClock::time_point from) { return std::chrono::duration_cast<milliseconds>(end - from); };
    return {status, since(start), since(std::max(start, peer.progress_at()))};
}

void check_run_end(const RunEnd& run, const std::string& what) {
    const std::string details = what + "\nended with " + shown(run.status) + " after " + std::to_string(run.took.count()) +
                                " ms, " + std::to_string(run.after_progress.count()) + " ms after the last progress";
    if (run.after_progress > kLimit + kSlack) mismatch("a run ends within the limit after the printer's last progress", details);
    if (run.status.ok()) return;
    static constexpr std::uint8_t kDocumented[] = {critical::unknown_unit, critical::not_ready, critical::out_of_paper,
                                                   critical::write_fault, critical::general_failure};
    const bool documented = run.status.code == 0 && !run.status.short_write && run.status.device_failure &&
                            std::find(std::begin(kDocumented), std::end(kDocumented), run.status.device_failure->code) !=
                                std::end(kDocumented);
    if (!documented) mismatch("a run ends with completion or a documented printer failure", details);
}

void expect_failure(const RunEnd& run, std::uint8_t code, std::string_view rule, const std::string& what) {
    const bool kept = run.status.device_failure && run.status.device_failure->code == code;
    if (!kept) mismatch(rule, what + "\nended with " + shown(run.status) + " after " + std::to_string(run.took.count()) + " ms");
}

std::string raw_described(const RawScript& script, std::size_t job_size) {
    std::string text = "raw port, job of " + std::to_string(job_size) + " bytes: ";
    if (script.refused) return text + "refused";
    if (script.slow) return text + "slow reader, pause " + std::to_string(script.slow_pause_ms) + " ms";
    static constexpr const char* kSteps[] = {"read", "pause", "half-close", "talk-back"};
    static constexpr const char* kTails[] = {"take-rest-close", "stall", "close", "reset", "take-rest-keep-open", "take-rest-reset"};
    for (const auto& [step, amount] : script.steps) text += std::string(kSteps[static_cast<int>(step)]) + " " + std::to_string(amount) + ", ";
    return text + "then " + kTails[static_cast<int>(script.tail)];
}

void run_raw(FuzzInput& input, int mode, const std::string& job) {
    RawScript script = raw_script(input, mode);
    const std::string what = raw_described(script, job.size());
    RawPrinter printer(script);
    const RunEnd run = print_job("socket://127.0.0.1:" + std::to_string(printer.peer().port()), job, printer.peer(), what,
                                 [&] { return "\n" + std::to_string(printer.received().size()) + " bytes taken"; });
    check_run_end(run, what);
    if (script.slow) {
        if (!run.status.ok() || printer.received() != job) {
            mismatch("a printer that takes every byte with short pauses completes with every byte",
                     what + "\nended with " + shown(run.status) + " after " + std::to_string(run.took.count()) + " ms, " +
                         std::to_string(printer.received().size()) + " bytes taken");
        }
    }
    if (script.refused) expect_failure(run, critical::not_ready, "a refused connection is not ready", what);
}

std::string answer_described(const Answer& answer) {
    std::string text;
    switch (answer.kind) {
    case AnswerKind::ipp:
        text = "ipp status " + std::to_string(answer.status) + " printer " + std::to_string(answer.printer_state) + "/" +
               std::string(kReasons[static_cast<std::size_t>(answer.printer_reason)]) + (answer.accepting ? "" : "/not-accepting") +
               "/" + std::string(kFormats[static_cast<std::size_t>(answer.format)]) + " job " + std::to_string(answer.job_id) + "/" +
               (answer.completed_looks >= 0 ? "completes at look " + std::to_string(answer.completed_looks)
                                            : std::to_string(answer.job_state)) +
               "/" + std::string(kReasons[static_cast<std::size_t>(answer.job_reason)]);
        if (answer.cut > 0) text += " cut at " + std::to_string(answer.cut) + (answer.cut_length_whole ? " (whole length)" : "");
        break;
    case AnswerKind::http_status:
        text = "http " + std::to_string(answer.status) + (answer.location_here ? " to here" : "");
        break;
    case AnswerKind::any_bytes: text = "bytes " + escaped(answer.bytes); break;
    case AnswerKind::silent: text = "silent"; break;
    case AnswerKind::close: text = "close"; break;
    }
    if (answer.delay_ms > 0) text += " after " + std::to_string(answer.delay_ms) + " ms";
    if (answer.close_after) text += ", then close";
    return text;
}

std::string ipp_described(const IppScript& script, std::size_t job_size) {
    std::string text = "IPP printer, job of " + std::to_string(job_size) + " bytes:";
    for (const Answer& answer : script.answers) text += "\n  " + answer_described(answer);
    return text + "\n  then for ever " + answer_described(script.tail);
}

std::string served_described(const std::vector<Served>& served) {
    std::string text = "\nrequests:";
    for (std::size_t i = 0; i < served.size() && i < 24; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, " %04X%s", served[i].operation, served[i].from_tail ? "*" : "");
        text += line;
    }
    if (served.size() > 24) text += " ... " + std::to_string(served.size()) + " in all";
    return text;
}

void run_ipp(FuzzInput& input, int mode, const std::string& job) {
    const IppScript script = ipp_script(input, mode);
    std::string what = ipp_described(script, job.size());
    IppPrinter printer(script);
    const RunEnd run =
        print_job("ipp://127.0.0.1:" + std::to_string(printer.peer().port()) + "/ipp/print", job, printer.peer(), what,
                  [&] { return served_described(printer.served()); });
    const std::vector<Served> served = printer.served();
    what += served_described(served);
    check_run_end(run, what);
    if (mode == 1) {
        if (!run.status.ok() || printer.document() != job) {
            mismatch("a printer that answers every request well completes with every byte",
                     what + "\nended with " + shown(run.status) + ", " + std::to_string(printer.document().size()) + " bytes taken");
        }
        return;
    }
    if (!served.empty() && served[0].kind == AnswerKind::http_status && served[0].status == 401) {
        expect_failure(run, critical::unknown_unit, "a printer that asks for a password is no such unit", what);
    }
    const auto first_silent = std::find_if(served.begin(), served.end(), [](const Served& s) { return s.kind == AnswerKind::silent; });
    if (first_silent != served.end() && first_silent->operation != kOperationCancelJob &&
        std::none_of(served.begin(), first_silent, [](const Served& s) { return s.kind == AnswerKind::http_status && s.status == 401; })) {
        expect_failure(run, critical::not_ready, "a printer that stops answering is not ready", what);
    }
    const auto first_create = std::find_if(served.begin(), served.end(), [](const Served& s) { return s.operation == kOperationCreateJob; });
    if (first_create != served.end() && first_create->from_tail && first_create->kind == AnswerKind::ipp && first_create->busy &&
        script.tail.cut == 0) {
        expect_failure(run, critical::not_ready, "a busy printer that never takes the job is not ready", what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As in the program, a connection that the printer closed is an error of the write, not a signal.
    signal(SIGPIPE, SIG_IGN);
    FuzzInput input(data, size);
    const std::uint8_t head = input.byte();
    const int mode = head / 2 % 3;
    const std::string job = job_bytes(kJobSizes[input.byte() % std::size(kJobSizes)]);
    if ((head & 1) == 0) {
        run_raw(input, mode, job);
    } else {
        run_ipp(input, mode, job);
    }
    return 0;
}
