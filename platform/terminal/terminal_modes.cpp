#include "platform/terminal/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/signals/crash_signals.h"
#include "platform/signals/interrupted_call.h"
#include "platform/signals/terminal_events.h"

namespace wendrak {

namespace {

bool set_modes(int fd, const struct termios& modes, RestoreWhen when = RestoreWhen::at_once) {
    // Neither way flushes the input: keys typed ahead stay in the queue, for
    // this run or for the shell after it. Modes being put back are put back
    // whatever came.
    const int action = when == RestoreWhen::at_once ? TCSANOW : TCSADRAIN;
    return retry_interrupted(OnInterrupt::finish_the_call, [&] { return tcsetattr(fd, action, &modes); }) == 0;
}

}  // namespace

struct TerminalModes::Saved : TerminalClaim {
    Saved(int fd_in, const struct termios& found) : fd(fd_in), modes(found) {}
    ~Saved() override {
        if (!run_modes) return;
        remove_terminal_claim(*this);
        forget_modes_for_crash();
    }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

    // While the run is stopped the shell has the modes it had before.
    void give_back() override { set_modes(fd, modes); }
    void take_again() override { set_modes(fd, *run_modes); }

    /// Claims the terminal for the run's modes, also across a stop and a crash.
    void claim(const struct termios& run) {
        run_modes = run;
        add_terminal_claim(*this);
        keep_modes_for_crash(fd, modes);
    }

    int fd;
    struct termios modes;
    std::optional<struct termios> run_modes;  ///< the key modes; a printer line has none
};

bool is_terminal(int fd) { return isatty(fd) == 1; }

TerminalModes::TerminalModes() = default;
TerminalModes::~TerminalModes() { restore_terminal_modes(*this); }
TerminalModes::TerminalModes(TerminalModes&&) noexcept = default;
TerminalModes& TerminalModes::operator=(TerminalModes&& other) noexcept {
    if (this != &other) {
        restore_terminal_modes(*this);
        saved = std::move(other.saved);
    }
    return *this;
}

void enter_key_modes(TerminalModes& modes, int fd) {
    if (modes.saved) return;
    struct termios found {};
    if (tcgetattr(fd, &found) != 0) return;
    modes.saved = std::make_unique<TerminalModes::Saved>(fd, found);

    struct termios keys = found;
    // Every key reaches the program as it is typed: CR stays CR (Enter is 0Dh),
    // Ctrl-S and Ctrl-Q are keys rather than flow control, and all 8 bits pass.
    keys.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // No echo, no line editing, and Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not signals.
    keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    set_modes(fd, keys);
    modes.saved->claim(keys);
}

bool enter_printer_modes(TerminalModes& modes, int fd) {
    if (modes.saved) return true;
    struct termios found {};
    if (tcgetattr(fd, &found) != 0) return false;
    modes.saved = std::make_unique<TerminalModes::Saved>(fd, found);

    struct termios raw = found;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8 | CLOCAL;
    // Whatever the printer sends back is not echoed to it nor taken as signals.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL);
    return set_modes(fd, raw);
}

bool enter_raw_modes(TerminalModes& modes, int fd) {
    struct termios found {};
    if (tcgetattr(fd, &found) != 0) return false;
    if (!modes.saved) modes.saved = std::make_unique<TerminalModes::Saved>(fd, found);
    struct termios raw = found;
    cfmakeraw(&raw);
    return set_modes(fd, raw);
}

void restore_terminal_modes(TerminalModes& modes, RestoreWhen when) {
    if (!modes.saved) return;
    // Whether they could be put back is no concern of whoever ends with them.
    static_cast<void>(set_modes(modes.saved->fd, modes.saved->modes, when));
    modes.saved.reset();
}

}  // namespace wendrak
