#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace wendrak {

/// The arguments the program takes: count, and strings 1 and 2.
struct ArgumentList {
    int count = 0;
    std::array<std::string, 2> strings;  ///< strings[0] is argument 1
};

/// One argument as the program sees it: letters a to z raised to A to Z,
/// every other byte as it came (bytes 80h and up keep their case).
std::string command_argument(std::string_view host_argument);

/// The first maximum_count of the host's arguments (those after the
/// program's name), each as command_argument gives it; further arguments are
/// ignored. The host hands them over as a list, and each stays one argument
/// whatever it holds: a blank or a tab inside one never makes two (the name
/// is refused when it is opened), and an empty one is an empty name. Never fails.
ArgumentList command_arguments(const std::vector<std::string>& host_arguments, int maximum_count);

}  // namespace wendrak
