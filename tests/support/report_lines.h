#pragma once

#include <string>
#include <vector>

namespace wendrak::test_support {

/// The lines of a report of plain lines as the conversion reads them: each
/// ends at a CR, and an LF right after the CR belongs to its line end.
inline std::vector<std::string> report_lines(const std::string& report) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t cr = report.find('\r', at);
        lines.push_back(report.substr(at, cr - at));
        at = cr + (report.compare(cr, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace wendrak::test_support
