#pragma once

#include <array>
#include <string>
#include <string_view>

namespace wendrak {

/// The arguments cut from the command tail: count, and strings 1 and 2.
struct ArgumentList {
    int count = 0;
    std::array<std::string, 2> strings;  ///< strings[0] is argument 1
};

/// The command tail as the program sees it: leading blanks skipped, cut at
/// the first CR or NUL, letters a to z raised to A to Z.
std::string command_tail(std::string_view host_tail);

/// Cuts the command tail into at most maximum_count arguments at blanks and
/// tabs; further arguments are ignored. Never fails.
ArgumentList split_command_line(std::string_view host_tail, int maximum_count);

}  // namespace wendrak
