#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace wendrak {

/// Where the keyboard's keys come from, fixed for the run.
enum class KeyOrigin {
    console,     ///< a terminal: its bytes are decoded into keys above (console/)
    redirected,  ///< a file or pipe on standard input: every byte a key
};

/// The key bytes of standard input as the host gives them: a terminal's, or
/// those of a file or pipe. They are decoded into keys above this seam, so
/// that the keyboard's rules and the decoding can be tested on bytes held in
/// memory (fake_key_input.h).
class KeyInput {
public:
    virtual ~KeyInput() = default;

    /// The console or redirected input.
    virtual KeyOrigin origin() const = 0;
    /// Takes the next byte. From the console without waiting: nothing when
    /// no byte waits, so that the bytes of later keys stay in the terminal's
    /// queue. Redirected, waiting for it: nothing when the input has ended or
    /// can no longer be read.
    virtual std::optional<std::uint8_t> take_byte() = 0;
    /// True once no byte will come any more: the terminal has hung up, or the
    /// redirected input has ended.
    virtual bool ended() const = 0;
    /// Waits, without using the processor, until a byte may be waiting or the
    /// terminal hangs up; a limit, when given, bounds the wait (the decoder's
    /// wait for the rest of a key it holds). Returns at once for redirected
    /// input.
    virtual void await_bytes(std::optional<std::chrono::milliseconds> limit) = 0;
    /// Puts the terminal's modes back as they were found. Safe to call twice.
    virtual void end() = 0;
};

/// The key bytes of the handle: a terminal's, switched to single unechoed
/// keys for the run, or the redirected bytes otherwise.
std::unique_ptr<KeyInput> open_key_input(int fd);

/// The key bytes of standard input, as the program's start-up opens them.
std::unique_ptr<KeyInput> open_host_key_input();

}  // namespace wendrak
