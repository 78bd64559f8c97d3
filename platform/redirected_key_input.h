#pragma once

#include "platform/key_input.h"

namespace wendrak {

/// The keys of a file or pipe on standard input: each byte one key, read
/// when it is taken.
class RedirectedKeyInput final : public KeyInput {
public:
    explicit RedirectedKeyInput(int fd) : fd_(fd) {}

    KeyOrigin origin() const override { return KeyOrigin::redirected; }
    std::optional<KeyEntry> take_key() override;
    bool ended() const override { return ended_; }
    void await_key(std::optional<std::chrono::milliseconds>) override {}
    void discard_waiting_keys() override {}
    void end() override {}

private:
    int fd_;  // standard input, lent: the keys never close it
    bool ended_ = false;
};

}  // namespace wendrak
