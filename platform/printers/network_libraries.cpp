#include "platform/printers/network_libraries.h"

#include <dlfcn.h>

#include <optional>

namespace wendrak {

namespace {

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

#define WENDRAK_FIND_FUNCTION(name) found = find(handle, #name, library.name) && found;

bool fill(void* handle, CupsLibrary& library) {
    bool found = true;
    WENDRAK_CUPS_FUNCTIONS(WENDRAK_FIND_FUNCTION)
    return found;
}

bool fill(void* handle, SnmpLibrary& library) {
    bool found = true;
    WENDRAK_SNMP_FUNCTIONS(WENDRAK_FIND_FUNCTION)
    return found;
}

// Every function of the record from the library, or nothing when the
// library or one of its functions is missing.
template <typename Library>
std::optional<Library> load(const char* file_name) {
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    Library library;
    if (fill(handle, library)) return library;
    dlclose(handle);
    return std::nullopt;
}

// Loaded once, on the first call, and kept for the rest of the run.
template <typename Library>
const Library* loaded(const char* file_name) {
    static const std::optional<Library> library = load<Library>(file_name);
    return library ? &*library : nullptr;
}

}  // namespace

const CupsLibrary* cups_library() { return loaded<CupsLibrary>("libcups.so.2"); }

const SnmpLibrary* snmp_library() { return loaded<SnmpLibrary>("libnetsnmp.so.40"); }

}  // namespace wendrak
