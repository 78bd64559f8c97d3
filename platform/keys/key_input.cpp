/*
 * Tests the handle once with is_terminal to pick the key input: a terminal gets its modes
 * switched, and anything else is read as redirected bytes.
 */
#include "platform/keys/key_input.h"

#include <unistd.h>

#include "platform/keys/redirected_key_input.h"
#include "platform/keys/terminal_key_input.h"
#include "platform/terminal/terminal_modes.h"

namespace wendrak {

std::unique_ptr<KeyInput> open_key_input(int fd) {
    if (is_terminal(fd)) return std::make_unique<TerminalKeyInput>(fd);
    return std::make_unique<RedirectedKeyInput>(fd);
}

std::unique_ptr<KeyInput> open_host_key_input() { return open_key_input(STDIN_FILENO); }

}  // namespace wendrak
