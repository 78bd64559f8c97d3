#pragma once

#include <memory>

namespace wendrak {

/// True when the handle is a terminal.
bool is_terminal(int fd);

/// The terminal's modes as found at start, kept so that they can be put back
/// however the run ends. The destructor puts them back too.
struct TerminalModes {
    TerminalModes();
    ~TerminalModes();
    TerminalModes(TerminalModes&&) noexcept;
    TerminalModes& operator=(TerminalModes&&) noexcept;

    struct Saved;                 ///< the host's record of the modes and the terminal's handle
    std::unique_ptr<Saved> saved; ///< empty when nothing is to be put back
};

/// Saves the terminal's modes and switches its input to single keys: no line
/// editing, no echo, no signal or flow-control keys, Enter kept as CR. Output
/// processing is left as it was. While the run is stopped the terminal has
/// its own modes back; when it goes on, the key modes are set again. Does
/// nothing if the handle is no terminal.
void enter_key_modes(TerminalModes& modes, int fd);

/// Saves the modes of a serial line that stands for the printer and sets it
/// to pass every byte as it is: no output processing, 8 bits, no modem
/// control, no echo. The flow control the line is set to (XON/XOFF,
/// RTS/CTS) stays, since serial printers rely on it. False if it cannot.
bool enter_printer_modes(TerminalModes& modes, int fd);

/// Saves the modes of a terminal opened as a channel's device, unless they
/// are saved already, and sets it raw: bytes pass both ways as they are.
/// Keys typed ahead stay in its queue. False, with errno, if it cannot.
bool enter_raw_modes(TerminalModes& modes, int fd);

/// When modes that are put back take effect.
enum class RestoreWhen {
    at_once,           ///< at once, whatever is still being written
    after_the_output,  ///< once what was written has gone out
};

/// Puts back the modes that enter_key_modes, enter_printer_modes or
/// enter_raw_modes found; keys typed ahead stay in the terminal's queue.
/// Safe to call twice.
void restore_terminal_modes(TerminalModes& modes, RestoreWhen when = RestoreWhen::at_once);

}  // namespace wendrak
