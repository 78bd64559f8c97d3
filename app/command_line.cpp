/*
 * Builds the program's two-slot argument list from the host's strings, each kept one raised to
 * upper case on the way in.
 */
#include "app/command_line.h"

#include <algorithm>

namespace wendrak {

std::string command_argument(std::string_view host_argument) {
    std::string argument(host_argument);
    for (char& byte : argument) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 0x20);
    }
    return argument;
}

ArgumentList command_arguments(const std::vector<std::string>& host_arguments, int maximum_count) {
    ArgumentList list;
    // Clamping to 0 to 2 before the cast matters: a negative maximum would otherwise become a huge
    // unsigned count.
    const auto wanted = static_cast<std::size_t>(std::clamp(maximum_count, 0, static_cast<int>(list.strings.size())));
    list.count = static_cast<int>(std::min(host_arguments.size(), wanted));
    for (int i = 0; i < list.count; ++i) {
        list.strings[static_cast<std::size_t>(i)] = command_argument(host_arguments[static_cast<std::size_t>(i)]);
    }
    return list;
}

}  // namespace wendrak
