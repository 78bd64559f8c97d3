#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace wendrak::test_support {

/// A printer's SNMP agent on 127.0.0.1 with a free UDP port of its own,
/// served by a thread of the test: it answers every request in the
/// community with the printer's detected error state.
class SnmpResponder {
public:
    /// error_state: the bytes of hrPrinterDetectedErrorState.
    SnmpResponder(std::string error_state, std::string community = "public");
    ~SnmpResponder();
    SnmpResponder(const SnmpResponder&) = delete;
    SnmpResponder& operator=(const SnmpResponder&) = delete;

    int port() const { return port_; }
    /// How many requests it answered.
    int answered() const { return answered_; }

private:
    void serve();

    std::string error_state_;
    std::string community_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> answered_{0};
    std::thread server_;
};

/// hrPrinterDetectedErrorState bytes with the given bits set (bit 0 is the
/// top bit of the first byte): 1 no paper, 4 door open, 5 jammed, 6 offline,
/// 13 input tray empty, ...
std::string error_state_with(std::initializer_list<int> bits);

}  // namespace wendrak::test_support
