/*
 * Picks the display for standard output and, for a terminal, finds out what it needs first. The
 * size comes from the kernel and is brought within usable limits; the character set comes from the
 * user's locale.
 */
#include "platform/terminal/host_display.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_display.h"

namespace wendrak {

DisplaySize terminal_size(int fd) {
    const std::optional<DisplaySize> size = current_terminal_size(fd);
    // A height of 1 discards the width as well, giving 80 x 25; 1200 x 50 becomes 1000 x 50.
    if (!size || size->height < 2) return DisplaySize{};
    return DisplaySize{std::min(size->width, kLargestScreen.width), std::min(size->height, kLargestScreen.height)};
}

std::optional<DisplaySize> current_terminal_size(int fd) {
    winsize size{};
    // The call can succeed and still report zeros, when nobody has set a size.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 1 || size.ws_row < 1) return std::nullopt;
    return DisplaySize{size.ws_col, size.ws_row};
}

GlyphCharset locale_glyph_charset() {
    // A locale object of its own, so that the program's byte handling
    // (upper-casing names, for one) stays in the C locale.
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return GlyphCharset::ascii;
    // The name belongs to the locale object, so it is compared before freelocale.
    const std::string_view codeset = nl_langinfo_l(CODESET, user);
    const GlyphCharset charset = codeset == "UTF-8" ? GlyphCharset::utf8 : GlyphCharset::ascii;
    freelocale(user);
    return charset;
}

std::unique_ptr<Display> open_host_display() {
    if (::isatty(STDOUT_FILENO) == 1) {
        return std::make_unique<TerminalDisplay>(STDOUT_FILENO, terminal_size(STDOUT_FILENO),
                                                 locale_glyph_charset());
    }
    return std::make_unique<RedirectedDisplay>(STDOUT_FILENO);
}

}  // namespace wendrak
