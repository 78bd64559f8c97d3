#pragma once

#include "platform/keys/key_input.h"

namespace wendrak {

/// The key bytes of a file or pipe on standard input, each read when it is
/// taken.
class RedirectedKeyInput final : public KeyInput {
public:
    explicit RedirectedKeyInput(int fd) : fd_(fd) {}

    KeyOrigin origin() const override { return KeyOrigin::redirected; }
    std::optional<std::uint8_t> take_byte() override;
    bool ended() const override { return ended_; }
    void await_bytes(std::optional<std::chrono::milliseconds>) override {}
    void end() override {}

private:
    int fd_;  // standard input, lent: the keys never close it
    bool ended_ = false;
};

}  // namespace wendrak
