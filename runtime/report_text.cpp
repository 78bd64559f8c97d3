#include "runtime/report_text.h"

#include "runtime/message_catalogue.h"

namespace wendrak {

namespace {

// The name of the program's one code module, with its trailing blank.
constexpr std::string_view kModuleName = "WENDRAK ";
constexpr ErrorCode kStartupErrorClass = 0x9800;

void append_hex4(std::string& out, std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string error_report_line(ErrorCode code, CallSite site) {
    std::string line(message_text(code));
    if (code < kStartupErrorClass) {
        line += message_text(0x8008);
        line += message_text(0x800B);
        line += kModuleName;
        line += message_text(0x800C);
        append_hex4(line, site.segment);
        line += ':';
        append_hex4(line, site.offset);
    }
    return line;
}

std::string fatal_report_text(int n) {
    std::string text(message_text(0x9AFF));
    text += message_text(static_cast<MessageNumber>(0x9A00 + n));
    return text;
}

}  // namespace wendrak
