#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/host_settings.h"
#include "platform/key_entry.h"

namespace wendrak {

/// Where the keyboard's keys come from, fixed for the run.
enum class KeyOrigin {
    console,     ///< a terminal: keys decoded into keyboard-buffer entries
    redirected,  ///< a file or pipe on standard input: every byte a key
};

/// The keys as the keyboard reads them: the terminal's keyboard handler, or
/// the bytes of redirected standard input. Abstract so that the keyboard's
/// rules can be tested on keys held in memory (fake_key_input.h).
class KeyInput {
public:
    virtual ~KeyInput() = default;

    /// The console or redirected input.
    virtual KeyOrigin origin() const = 0;
    /// Takes the oldest key. From the console without waiting: nothing when
    /// no key waits. Redirected, the next byte as a character code, waiting
    /// for it: nothing when the input has ended or can no longer be read.
    virtual std::optional<KeyEntry> take_key() = 0;
    /// True once no key will come any more: the terminal has hung up, or the
    /// redirected input has ended.
    virtual bool ended() const = 0;
    /// Waits, without using the processor, until a key may be waiting: a key
    /// is pressed, a lone Esc becomes due, or keys wait already. Returns at
    /// once for redirected input. A limit, when given, bounds the wait.
    virtual void await_key(std::optional<std::chrono::milliseconds> limit) = 0;
    /// Throws away every key typed ahead; redirected input keeps its bytes.
    virtual void discard_waiting_keys() = 0;
    /// Puts the terminal's modes back as they were found. Safe to call twice.
    virtual void end() = 0;
};

/// The keys of the handle: the keyboard handler of the terminal that `term`
/// names (the TERM setting) when it is a terminal, which is switched to
/// single unechoed keys for the run, and the redirected bytes otherwise.
std::unique_ptr<KeyInput> open_key_input(int fd, std::string_view term);

/// The keys of standard input, as the program's start-up opens them.
std::unique_ptr<KeyInput> open_host_key_input(const HostSettings& settings);

}  // namespace wendrak
