#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace wendrak::test_support {

/// A pty pair for tests of devices: the slave side stands for the keyboard's
/// terminal or for the printer, the master side is where the test types keys
/// or reads what the printer received.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    /// The slave's path, to name it as a device.
    const std::string& slave_path() const { return slave_path_; }
    /// The test's own handle of the slave; kept open for the pair's life.
    int slave() const { return slave_; }
    /// The test's handle of the master side, to read at a pace of its own.
    int master() const { return master_; }

    /// Types bytes on the terminal.
    void type(std::string_view bytes);
    /// Waits until at least count bytes wait on the slave side to be read.
    bool wait_slave_readable(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Waits until at least count bytes that the slave side wrote wait on the master side.
    bool wait_master_readable(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Reads what reached the master side until it ends with the text, or the time is up.
    std::string read_until(std::string_view end, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Reads what reached the master side until count bytes are there, or the time is up.
    std::string read_count(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Stops the slave's output, as a printer holding its line would (XOFF).
    void hold_output();
    /// Lets the slave's output go on again (XON).
    void release_output();
    /// Closes the master side: the slave's line hangs up.
    void hang_up();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace wendrak::test_support
