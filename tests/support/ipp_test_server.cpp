/*
 * Plays an IPP printer over plain HTTP sockets. One thread accepts connections and gives each its
 * own thread, which runs serve: it cuts requests out of the byte stream, splits each body into IPP
 * message and document, and sends back what answer builds. The job, the scripts and the request
 * counts are shared by the connections and the test under mutex_; the byte count is atomic. A byte
 * in the wake pipe, which nothing reads out, wakes each thread that polls, so the destructor can
 * join them. A script has to be set before the request it is meant for.
 */
#include "tests/support/ipp_test_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wendrak::test_support {

namespace {

constexpr int kJobId = 1;

/// Reads one connection, waking for the server's end.
class ConnectionReader {
public:
    ConnectionReader(int fd, int wake, std::atomic<std::size_t>& received)
        : fd_(fd), wake_(wake), received_(received) {}

    // The bytes up to and without the delimiter; false at the end of the connection.
    bool read_until(const std::string& delimiter, std::string& text) {
        for (;;) {
            const std::size_t at = buffer_.find(delimiter);
            if (at != std::string::npos) {
                text = buffer_.substr(0, at);
                buffer_.erase(0, at + delimiter.size());
                return true;
            }
            if (!read_more()) return false;
        }
    }

    bool read_count(std::size_t count, std::string& bytes) {
        while (buffer_.size() < count) {
            if (!read_more()) return false;
        }
        bytes = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return true;
    }

    // Waits until the server ends: an answer that never comes.
    void hold() {
        pollfd wake{wake_, POLLIN, 0};
        while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
        }
    }

private:
    bool read_more() {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
        // A signal counts as progress without bytes: true sends the caller back to look at its
        // buffer and wait again. The wake pipe is looked at before the socket, so the server's end
        // wins over data still coming in.
        if (poll(fds, 2, -1) < 0) return errno == EINTR;
        if (fds[0].revents != 0) return false;
        char chunk[8192];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        received_ += static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    int wake_;
    std::atomic<std::size_t>& received_;
    std::string buffer_;
};

// Starts after the first CR LF, which skips the request line. The head comes without its closing
// blank line, so the last header has no CR LF and runs to the end. Names match without regard to
// case, and the length check is what keeps a header named Content from passing as Content-Length.
// A missing and an empty header both give an empty string.
std::string header_value(const std::string& head, const char* name) {
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const std::size_t start = line + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string text = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && strncasecmp(text.c_str(), name, colon) == 0 && std::strlen(name) == colon) {
            const std::size_t value = text.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? "" : text.substr(value);
        }
        line = end;
    }
    return "";
}

// The body of a request, by its length or in chunks.
bool read_body(ConnectionReader& reader, const std::string& head, std::string& body) {
    if (strcasecmp(header_value(head, "Transfer-Encoding").c_str(), "chunked") == 0) {
        for (;;) {
            std::string size_line;
            if (!reader.read_until("\r\n", size_line)) return false;
            // The size is hexadecimal, and the CR LF after the data is read with it: for 1a, 28
            // bytes are read and 26 kept. The chunk of size 0 ends the body, with its own 2 bytes
            // taken so that the next request starts at its first byte.
            const std::size_t size = std::stoul(size_line, nullptr, 16);
            std::string chunk;
            if (!reader.read_count(size + 2, chunk)) return false;
            if (size == 0) return true;
            body.append(chunk, 0, size);
        }
    }
    const std::string length = header_value(head, "Content-Length");
    return reader.read_count(length.empty() ? 0 : std::stoul(length), body);
}

// Where ippReadIO has got to in a body; at ends up just past the IPP message, which is where the
// document starts.
struct MemoryReader {
    const std::string* bytes;
    std::size_t at = 0;
};

ssize_t read_memory(void* context, ipp_uchar_t* buffer, size_t wanted) {
    auto& reader = *static_cast<MemoryReader*>(context);
    const std::size_t n = std::min(wanted, reader.bytes->size() - reader.at);
    std::memcpy(buffer, reader.bytes->data() + reader.at, n);
    reader.at += n;
    return static_cast<ssize_t>(n);
}

ssize_t write_memory(void* context, ipp_uchar_t* buffer, size_t length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), length);
    return static_cast<ssize_t>(length);
}

// The first argument may hold header lines after the status, as in 301 Moved, CR LF, Location. The
// Content-Length is sent even for an empty body, since the connection stays open and the client
// could not tell otherwise where the answer ends.
std::string http_answer(const std::string& status_and_headers, const std::string& body, const char* type) {
    std::string text = "HTTP/1.1 " + status_and_headers + "\r\n";
    if (type != nullptr) text += std::string("Content-Type: ") + type + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part, so the loop goes on from sent; MSG_NOSIGNAL makes a client that
        // has gone a false result and not a SIGPIPE that ends the test program.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

IppTestServer::IppTestServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose; getsockname then puts the port into address. The thread
    // starts last, as it uses the socket and the pipe.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(listen_fd_, 16) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("IPP test server");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_connections(); });
}

IppTestServer::~IppTestServer() {
    // The acceptor is joined first, because it alone adds to connections_ and connection_fds_,
    // which have no lock. The descriptors are closed after all joins, so no thread is left using
    // one. Without the byte the joins could wait for ever, hence terminate.
    if (write(wake_[1], "x", 1) != 1) std::terminate();
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    for (const int fd : connection_fds_) close(fd);
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string IppTestServer::uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

void IppTestServer::script(ipp_op_t operation, const IppScript& script) {
    std::lock_guard lock(mutex_);
    scripts_[operation] = script;
}

void IppTestServer::job_stays(ipp_jstate_t state) {
    std::lock_guard lock(mutex_);
    final_state_ = state;
}

int IppTestServer::requests(ipp_op_t operation) const {
    std::lock_guard lock(mutex_);
    const auto found = requests_.find(operation);
    return found == requests_.end() ? 0 : found->second;
}

int IppTestServer::job_state() const {
    std::lock_guard lock(mutex_);
    return job_state_;
}

std::string IppTestServer::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

void IppTestServer::accept_connections() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[1].revents == 0) continue;
        const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        connection_fds_.push_back(connection);
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

void IppTestServer::serve(int connection) {
    ConnectionReader reader(connection, wake_[0], received_);
    for (;;) {
        std::string head;
        std::string body;
        if (!reader.read_until("\r\n\r\n", head) || !read_body(reader, head, body)) return;
        if (head.rfind("OPTIONS", 0) == 0) {
            // An upgrade to TLS that this server cannot make.
            if (!send_all(connection, http_answer("200 OK", "", nullptr))) return;
            continue;
        }
        MemoryReader source{&body};
        ipp_t* request = ippNew();
        const ipp_state_t state = ippReadIO(&source, read_memory, 1, nullptr, request);
        if (state != IPP_STATE_DATA) {
            ippDelete(request);
            send_all(connection, http_answer("400 Bad Request", "", nullptr));
            return;
        }
        bool answered = true;
        const std::string bytes = answer(request, body.substr(source.at), answered);
        ippDelete(request);
        // The lock is already released here, so a connection held without an answer blocks no
        // other.
        if (!answered) {
            reader.hold();
            return;
        }
        if (!send_all(connection, bytes)) return;
    }
}

std::string IppTestServer::answer(ipp_t* request, const std::string& document, bool& answered) {
    std::lock_guard lock(mutex_);
    const ipp_op_t operation = ippGetOperation(request);
    ++requests_[operation];
    IppScript script;
    if (auto found = scripts_.find(operation); found != scripts_.end()) {
        // The script is copied before its count goes down: with times 2 the first two requests get
        // it, the count reaches 0, and the third finds the normal answer. A count of -1 is never
        // lowered, so it lasts.
        if (found->second.times != 0) script = found->second;
        if (found->second.times > 0) --found->second.times;
    }
    switch (script.kind) {
    case IppScript::Kind::never_answer:
        answered = false;
        return "";
    // The explicit length 12 is needed: the bytes hold NULs, and a plain string would end at the
    // first.
    case IppScript::Kind::malformed:
        // A header, then an attribute whose name runs past the end.
        return http_answer("200 OK", std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01\x47\xff\xff", 12),
                           "application/ipp");
    case IppScript::Kind::http_status:
        return http_answer(script.http, "", nullptr);
    case IppScript::Kind::ipp_status:
    case IppScript::Kind::normal:
        break;
    }
    ipp_t* response = ippNewResponse(request);
    // A scripted status skips the switch below, so the job and its document stay as they were.
    if (script.kind == IppScript::Kind::ipp_status) {
        ippSetStatusCode(response, script.status);
    } else {
        switch (operation) {
        case IPP_OP_GET_PRINTER_ATTRIBUTES: {
            static const char* const kFormats[] = {"application/octet-stream", "text/plain"};
            ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
            ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", 2, nullptr,
                          kFormats);
            ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state",
                          job_state_ == IPP_JSTATE_PROCESSING ? IPP_PSTATE_PROCESSING : IPP_PSTATE_IDLE);
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, "none");
            break;
        }
        case IPP_OP_CREATE_JOB:
            job_state_ = IPP_JSTATE_PENDING;
            document_.clear();
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", kJobId);
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", job_state_);
            break;
        case IPP_OP_SEND_DOCUMENT:
            document_ += document;
            // final_state_ is read at this moment, so a later job_stays doesn't change a job whose
            // document is in.
            job_state_ = final_state_;
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", kJobId);
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", job_state_);
            break;
        case IPP_OP_GET_JOB_ATTRIBUTES:
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", job_state_);
            ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr, "none");
            break;
        case IPP_OP_CANCEL_JOB:
            // Only an unfinished job is canceled: state 5 becomes 7, while 0 (no job) and 9
            // (completed) stay; the answer reports success in each case.
            if (job_state_ != 0 && job_state_ < IPP_JSTATE_CANCELED) job_state_ = IPP_JSTATE_CANCELED;
            break;
        default:
            ippSetStatusCode(response, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
            break;
        }
    }
    std::string body;
    // ippWriteIO goes on from the message's state, and idle makes it begin with the header.
    ippSetState(response, IPP_STATE_IDLE);
    ippWriteIO(&body, write_memory, 1, nullptr, response);
    ippDelete(response);
    return http_answer("200 OK", body, "application/ipp");
}

}  // namespace wendrak::test_support
