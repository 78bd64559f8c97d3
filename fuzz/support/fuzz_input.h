#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wendrak::fuzzing {

/// A fuzz input taken apart from the front: single bytes, small numbers and
/// runs of bytes. A used-up input gives zeros and empty runs, so that every
/// input, however short, is a whole case.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ == size_; }
    std::size_t left() const { return size_ - at_; }

    /// The next byte, or 0 once the input is used up.
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }

    /// A number from low to high (inclusive, high - low below 65536), from one
    /// byte or, for a wider range, two.
    int number(int low, int high) {
        const unsigned span = static_cast<unsigned>(high - low) + 1;
        unsigned raw = byte();
        if (span > 256) raw |= static_cast<unsigned>(byte()) << 8;
        return low + static_cast<int>(raw % span);
    }

    /// The next count bytes, fewer when the input ends first.
    std::string bytes(std::size_t count) {
        count = std::min(count, left());
        std::string taken(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return taken;
    }

    /// A run whose length is given by the byte in front of it.
    std::string counted_bytes() { return bytes(byte()); }

    /// Everything not taken yet.
    std::string rest() { return bytes(left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

/// The pattern repeated until it is at least length bytes long: how a short
/// fuzz input stands for a file too long for the fuzzer to make itself
/// (a line at the line limit, a file of many blocks).
inline std::string repeated_to(const std::string& pattern, std::size_t length) {
    if (pattern.empty()) return pattern;
    std::string text = pattern;
    while (text.size() < length) text += pattern;
    return text;
}

/// The length a fuzz input's choice of four bits asks a file to be repeated
/// to: mostly a few blocks, and at the top value past the line limit.
inline std::size_t chosen_length(unsigned choice) { return choice >= 15 ? 40000 : choice * 300; }

}  // namespace wendrak::fuzzing
