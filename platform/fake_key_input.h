#pragma once

#include <deque>

#include "platform/key_input.h"

namespace wendrak {

/// The key input's test double: keyboard-buffer entries held in memory, as
/// the console's keyboard handler or redirected input would give them.
class FakeKeyInput final : public KeyInput {
public:
    explicit FakeKeyInput(KeyOrigin origin) : origin_(origin) {}

    KeyOrigin origin() const override { return origin_; }
    std::optional<KeyEntry> take_key() override {
        if (keys.empty()) {
            // Redirected input has ended once its bytes are taken.
            if (origin_ == KeyOrigin::redirected) hung_up = true;
            return std::nullopt;
        }
        const KeyEntry entry = keys.front();
        keys.pop_front();
        return entry;
    }
    bool ended() const override { return hung_up && keys.empty(); }
    void await_key(std::optional<std::chrono::milliseconds>) override { ++awaits; }
    void discard_waiting_keys() override { keys.clear(); }
    void end() override { ++ends; }

    std::deque<KeyEntry> keys;  ///< the keys waiting, oldest first
    bool hung_up = false;       ///< no key comes after those waiting
    int awaits = 0;             ///< how often the keyboard waited for a key
    int ends = 0;               ///< how often the modes were put back

private:
    KeyOrigin origin_;
};

}  // namespace wendrak
