#include "platform/terminal/locale_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace wendrak {

GlyphCharset locale_glyph_charset() {
    // A locale object of its own, so that the program's byte handling
    // (upper-casing names, for one) stays in the C locale.
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return GlyphCharset::ascii;
    const std::string_view codeset = nl_langinfo_l(CODESET, user);
    const GlyphCharset charset = codeset == "UTF-8" ? GlyphCharset::utf8 : GlyphCharset::ascii;
    freelocale(user);
    return charset;
}

}  // namespace wendrak
