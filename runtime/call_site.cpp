#include "runtime/call_site.h"

#include <array>
#include <string_view>

namespace wendrak {

namespace {

// The program's own source files, numbered as segments. A file not listed
// (a test, say) is segment 0000.
constexpr std::array<std::string_view, 5> kSegmentFiles = {
    "app/program_entry.cpp",    // 0001
    "app/conversion_pass.cpp",  // 0002
    "app/print_pass.cpp",       // 0003
    "app/command_line.cpp",     // 0004
    "frame/end_sequence.cpp",   // 0005
};

}  // namespace

CallSite call_site_of(const std::source_location& where) {
    std::string_view file = where.file_name();
    CallSite site;
    for (std::size_t i = 0; i < kSegmentFiles.size(); ++i) {
        const std::string_view name = kSegmentFiles[i];
        if (file.size() >= name.size() && file.substr(file.size() - name.size()) == name &&
            (file.size() == name.size() || file[file.size() - name.size() - 1] == '/')) {
            site.segment = static_cast<std::uint16_t>(i + 1);
            break;
        }
    }
    site.offset = static_cast<std::uint16_t>(where.line());
    return site;
}

// Before the program's first call the location is empty: line 0 of no file.
CallSite current_call_site() { return call_site_of(ProgramCall::where()); }

}  // namespace wendrak
