// The command line against a model of its rules: the host's arguments, a
// list, give the program its first arguments up to the maximum count, one
// each whatever bytes it holds (blanks, tabs, CR, none at all), with only
// a to z raised.
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

std::string model_argument(std::string argument) {
    for (char& c : argument) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return argument;
}

// The host's arguments: the fuzzer's bytes cut at each NUL, which no
// argument of a host program can hold.
std::vector<std::string> host_arguments(const std::string& bytes) {
    std::vector<std::string> arguments;
    if (bytes.empty()) return arguments;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', at);
        arguments.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return arguments;
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // The program asks for two; fewer must work the same way.
    const int maximum = input.number(0, 2);
    const std::vector<std::string> host = host_arguments(input.rest());

    const ArgumentList list = command_arguments(host, maximum);
    const std::size_t expected_count = std::min(host.size(), static_cast<std::size_t>(maximum));
    expect_number(static_cast<long>(expected_count), list.count, "argument count");
    for (std::size_t i = 0; i < list.strings.size(); ++i) {
        expect_bytes(i < expected_count ? model_argument(host[i]) : std::string(), list.strings[i], "argument string");
    }
    return 0;
}
