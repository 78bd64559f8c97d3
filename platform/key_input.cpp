/*
 * Picks the terminal or the redirected reader by what the handle is; the caller owns the result.
 */
#include "platform/key_input.h"

#include <unistd.h>

#include "platform/redirected_key_input.h"
#include "platform/terminal_key_input.h"
#include "platform/terminal_modes.h"

namespace wendrak {

std::unique_ptr<KeyInput> open_key_input(int fd, std::string_view term) {
    if (is_terminal(fd)) return std::make_unique<TerminalKeyInput>(fd, term);
    return std::make_unique<RedirectedKeyInput>(fd);
}

std::unique_ptr<KeyInput> open_host_key_input(const HostSettings& settings) {
    // An unset TERM and an empty one look the same from here on.
    return open_key_input(STDIN_FILENO, settings.term.value_or(""));
}

}  // namespace wendrak
