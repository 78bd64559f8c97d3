/*
 * Joins catalogue texts into the run-time error line and the fatal failure text. Only the
 * punctuation, module name and hexadecimal address are added here.
 */
#include "runtime/report_text.h"

#include "runtime/message_catalogue.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

// The name of the program's one code module, with its trailing blank.
constexpr std::string_view kModuleName = "WENDRAK ";

// Writes four digits, highest first and zero-padded: 0125h gives 0, 1, 2, 5 for shifts 12, 8, 4,
// 0.
void append_hex4(std::string& out, std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string error_report_line(ErrorCode code, CallSite site) {
    std::string line(message_text(code));
    if (code < err::startup_error_class) {
        line += message_text(message::in);
        line += message_text(message::module);
        line += kModuleName;
        line += message_text(message::at_address);
        append_hex4(line, site.segment);
        line += ':';
        append_hex4(line, site.offset);
    }
    return line;
}

std::string fatal_report_text(int n) {
    std::string text(message_text(message::fatal_stop_header));
    // Failure 3 selects 9A03h; a number without an entry puts "Unprintable error" after the
    // header.
    text += message_text(static_cast<MessageNumber>(message::fatal_stop_first + n));
    return text;
}

}  // namespace wendrak
