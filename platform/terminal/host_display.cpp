#include "platform/terminal/host_display.h"

#include <unistd.h>

#include "platform/terminal/locale_charset.h"
#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_size.h"

namespace wendrak {

std::unique_ptr<Display> open_host_display() {
    if (::isatty(STDOUT_FILENO) == 1) {
        return std::make_unique<TerminalDisplay>(STDOUT_FILENO, terminal_size(STDOUT_FILENO),
                                                 locale_glyph_charset());
    }
    return std::make_unique<RedirectedDisplay>(STDOUT_FILENO);
}

}  // namespace wendrak
