#pragma once

#include "platform/keys/key_input.h"
#include "platform/terminal/terminal_modes.h"

namespace wendrak {

/// The key bytes of a terminal, in single unechoed key modes from the start
/// to the end of the run. The terminal's own input queue keeps the bytes
/// typed ahead: only those taken are read from it.
class TerminalKeyInput final : public KeyInput {
public:
    /// Saves the terminal's modes and switches it to single keys.
    explicit TerminalKeyInput(int fd);

    KeyOrigin origin() const override { return KeyOrigin::console; }
    std::optional<std::uint8_t> take_byte() override;
    bool ended() const override { return hung_up_; }
    void await_bytes(std::optional<std::chrono::milliseconds> limit) override;
    void end() override;

private:
    TerminalModes modes_;   ///< the terminal's modes as found at start
    int fd_;                ///< the terminal, read without waiting
    bool hung_up_ = false;  ///< the terminal is gone: no byte will come
};

}  // namespace wendrak
