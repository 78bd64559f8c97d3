#pragma once

#include <deque>

#include "platform/keys/key_input.h"

namespace wendrak {

/// The key input's test double: the bytes held in memory, as a terminal or
/// redirected input would give them.
class FakeKeyInput final : public KeyInput {
public:
    explicit FakeKeyInput(KeyOrigin origin) : origin_(origin) {}

    KeyOrigin origin() const override { return origin_; }
    std::optional<std::uint8_t> take_byte() override {
        if (bytes.empty()) {
            // Redirected input has ended once its bytes are taken.
            if (origin_ == KeyOrigin::redirected) hung_up = true;
            return std::nullopt;
        }
        const std::uint8_t byte = bytes.front();
        bytes.pop_front();
        return byte;
    }
    bool ended() const override { return hung_up && bytes.empty(); }
    void await_bytes(std::optional<std::chrono::milliseconds>) override { ++awaits; }
    void end() override { ++ends; }

    std::deque<std::uint8_t> bytes;  ///< the bytes waiting, oldest first
    bool hung_up = false;            ///< no byte comes after those waiting
    int awaits = 0;                  ///< how often the keyboard waited for a byte
    int ends = 0;                    ///< how often the modes were put back

private:
    KeyOrigin origin_;
};

}  // namespace wendrak
