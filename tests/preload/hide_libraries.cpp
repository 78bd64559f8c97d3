// Loaded before everything else into a program run by a test (LD_PRELOAD):
// the program's dlopen of a library named in HIDE_LIBRARIES (file names,
// separated by colons) fails as on a machine where that library is not
// installed. Every other dlopen goes to the C library's own.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using OpenFunction = void* (*)(const char*, int);

bool hidden(const char* file) {
    const char* list = std::getenv("HIDE_LIBRARIES");
    if (file == nullptr || list == nullptr) return false;
    const char* slash = std::strrchr(file, '/');
    const std::string_view name = slash != nullptr ? slash + 1 : file;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == name) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
    if (hidden(file)) return nullptr;
    static const auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "dlopen"));
    return real(file, mode);
}
