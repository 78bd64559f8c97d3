#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace wendrak::test_support {

/// The fields of a request that an answer repeats: the contents of its
/// version, community and request-id.
struct SnmpRequest {
    std::string version;
    std::string community;
    std::string request_id;
};

/// The datagrams that answer a request, sent in turn; none leaves it unanswered.
using SnmpReplies = std::function<std::vector<std::string>(const SnmpRequest&)>;

/// A printer's SNMP agent on 127.0.0.1 with a free UDP port of its own,
/// served by a thread of the test: it answers every request in the
/// community with the printer's detected error state.
class SnmpResponder {
public:
    /// error_state: the bytes of hrPrinterDetectedErrorState.
    SnmpResponder(std::string error_state, std::string community = "public");
    /// An agent that answers every request as replies says.
    explicit SnmpResponder(SnmpReplies replies);
    ~SnmpResponder();
    SnmpResponder(const SnmpResponder&) = delete;
    SnmpResponder& operator=(const SnmpResponder&) = delete;

    int port() const { return port_; }
    /// How many requests it answered.
    int answered() const { return answered_; }

private:
    void serve();

    SnmpReplies replies_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> answered_{0};
    std::thread server_;
};

/// hrPrinterDetectedErrorState bytes with the given bits set (bit 0 is the
/// top bit of the first byte): 1 no paper, 3 no toner, 4 door open,
/// 5 jammed, 6 offline, 13 input tray empty, ...
std::string error_state_with(std::initializer_list<int> bits);

/// One BER element: the tag, the definite length, the content.
std::string ber_element(char tag, const std::string& content);

/// A response message to the request: error-status and error-index as given,
/// and bindings as the content of its variable-bindings list.
std::string snmp_response(const SnmpRequest& request, int error_status, int error_index, const std::string& bindings);

/// The name of hrPrinterDetectedErrorState's first row, BER-encoded.
std::string error_state_row();

}  // namespace wendrak::test_support
