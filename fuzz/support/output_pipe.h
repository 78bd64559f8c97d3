#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace wendrak::fuzzing {

/// A pipe that stands for a device the program writes to: the terminal's
/// line or the printer's port. Its writing end may be handed over as it is,
/// or opened anew under a path, as the printer is opened; what was written
/// is all there once the writing call returns, and is taken from the other end.
class OutputPipe {
public:
    OutputPipe() {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        reader_ = ends[0];
        writer_ = ends[1];
        // Room for everything one fuzz input can make a device receive.
        ::fcntl(writer_, F_SETPIPE_SZ, 1 << 20);
    }
    ~OutputPipe() {
        ::close(reader_);
        ::close(writer_);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    /// The writing end.
    int writer() const { return writer_; }
    /// A path that opens the pipe for writing, as a FIFO's would.
    std::string path() const { return "/proc/self/fd/" + std::to_string(reader_); }

    /// Everything written since the last take.
    std::string take() {
        std::string bytes;
        char block[65536];
        ssize_t count;
        while ((count = ::read(reader_, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(count));
        return bytes;
    }

private:
    int reader_ = -1;
    int writer_ = -1;
};

}  // namespace wendrak::fuzzing
