#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace wendrak::test_support {

/// A FIFO made for a test, and the test's reading end of it, open from the
/// start: the program finds a reader there when it opens the FIFO to write.
class FifoReader {
public:
    /// Makes the FIFO under the path and opens its reading end.
    explicit FifoReader(std::string path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    const std::string& path() const { return path_; }
    /// Reads until count bytes are there, or the time is up.
    std::string read_count(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Reads until the writer that came has closed its end, or the time is up.
    std::string read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Closes the reading end: the writer finds no reader any more.
    void close();

private:
    std::string path_;
    int reader_ = -1;
};

}  // namespace wendrak::test_support
