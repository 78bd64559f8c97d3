#pragma once

#include <cups/ipp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wendrak::test_support {

/// How the test's IPP server answers an operation.
struct IppScript {
    enum class Kind {
        normal,        ///< as an IPP Everywhere printer that takes a raw job
        never_answer,  ///< reads the request and never answers it
        malformed,     ///< an answer of application/ipp that is no IPP message
        ipp_status,    ///< an IPP answer with the status and nothing else
        http_status,   ///< an HTTP answer with the status line and header lines, no body
    };
    Kind kind = Kind::normal;
    ipp_status_t status = IPP_STATUS_OK;  ///< with ipp_status
    std::string http;                     ///< with http_status: "301 Moved\r\nLocation: ..."
    int times = -1;                       ///< how many requests get it before the normal answer; -1: all
};

/// An IPP printer of the test's own on 127.0.0.1 with a free port, served by
/// threads of the test: one job at a time, whose document it keeps, answered
/// as the script says for each operation. Its job completes once the
/// document is in unless it is told to stay as it is.
class IppTestServer {
public:
    IppTestServer();
    ~IppTestServer();
    IppTestServer(const IppTestServer&) = delete;
    IppTestServer& operator=(const IppTestServer&) = delete;

    /// ipp://127.0.0.1:PORT/ipp/print
    std::string uri() const;
    int port() const { return port_; }
    /// The answer that the operation gets from now on.
    void script(ipp_op_t operation, const IppScript& script);
    /// The job stays in this state once its document is in (IPP_JSTATE_PENDING,
    /// IPP_JSTATE_PROCESSING: a job that shows no progress).
    void job_stays(ipp_jstate_t state);

    /// How many requests of the operation came.
    int requests(ipp_op_t operation) const;
    /// The state of the job (0: none was created).
    int job_state() const;
    /// The document received.
    std::string document() const;
    /// How many bytes came on all connections, requests or not.
    std::size_t received() const { return received_; }

private:
    void accept_connections();
    void serve(int connection);
    std::string answer(ipp_t* request, const std::string& document, bool& answered);

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<int, IppScript> scripts_;
    std::map<int, int> requests_;
    ipp_jstate_t final_state_ = IPP_JSTATE_COMPLETED;
    int job_state_ = 0;
    std::string document_;
    std::vector<std::thread> connections_;
    std::vector<int> connection_fds_;
    std::atomic<std::size_t> received_{0};
    std::thread acceptor_;
};

}  // namespace wendrak::test_support
