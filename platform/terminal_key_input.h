#pragma once

#include "platform/key_input.h"
#include "platform/key_source.h"
#include "platform/terminal_modes.h"

namespace wendrak {

/// The keys of a terminal, in single unechoed key modes from the start to
/// the end of the run, decoded by the terminal's keyboard handler.
class TerminalKeyInput final : public KeyInput {
public:
    /// Saves the terminal's modes and switches it to single keys; its keys
    /// are decoded as those of the terminal that TERM names.
    TerminalKeyInput(int fd, std::string_view term);

    KeyOrigin origin() const override { return KeyOrigin::console; }
    std::optional<KeyEntry> take_key() override;
    bool ended() const override { return keys_.hung_up; }
    void await_key(std::optional<std::chrono::milliseconds> limit) override;
    void discard_waiting_keys() override;
    void end() override;

private:
    TerminalModes modes_;  ///< the terminal's modes as found at start
    KeySource keys_;       ///< the terminal's keys, decoded
};

}  // namespace wendrak
