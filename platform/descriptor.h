#pragma once

#include <unistd.h>

#include <utility>

namespace wendrak {

/// An open host descriptor and its one owner: move-only, closed once when its
/// owner goes, also while a stop signal's exception unwinds past it. The only
/// place that closes a descriptor the program opened.
class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // A close is never made again after EINTR: the descriptor is gone either way.
    ~Descriptor() { reset(); }

    /// The descriptor, still owned here; -1 when none is held.
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    /// Closes what is held and takes `fd` instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    /// Closes what is held now, for a caller that must know how the close
    /// went (a file's last bytes may fail there): the host's result, errno set.
    [[nodiscard]] int close() noexcept { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

    /// Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace wendrak
