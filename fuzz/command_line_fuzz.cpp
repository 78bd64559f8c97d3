// The command-line splitter against a model of its rules: the tail skips
// its leading blanks, ends at the first CR or NUL and has a to z raised;
// the arguments are the first runs of bytes between blanks and tabs, up to
// the maximum count.
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

std::string model_tail(const std::string& host) {
    const std::size_t first = host.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string tail = host.substr(first, host.find_first_of(std::string("\r\0", 2), first) - first);
    for (char& c : tail) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return tail;
}

std::vector<std::string> model_arguments(const std::string& tail, int maximum) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (static_cast<int>(arguments.size()) < maximum) {
        const std::size_t start = tail.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const std::size_t end = tail.find_first_of(" \t", start);
        arguments.push_back(tail.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? tail.size() : end;
    }
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // The program asks for two; fewer must work the same way.
    const int maximum = input.number(0, 2);
    const std::string host = input.rest();

    expect_bytes(model_tail(host), command_tail(host), "command tail");
    const ArgumentList list = split_command_line(host, maximum);
    const std::vector<std::string> expected = model_arguments(model_tail(host), maximum);
    expect_number(static_cast<long>(expected.size()), list.count, "argument count");
    for (std::size_t i = 0; i < list.strings.size(); ++i) {
        expect_bytes(i < expected.size() ? expected[i] : std::string(), list.strings[i], "argument string");
    }
    return 0;
}
