/*
 * Copies environment variables into a HostSettings, keeping an unset one (nullopt) apart from one
 * set to nothing.
 */
#include "platform/host_settings.h"

#include <cstdlib>

namespace wendrak {

namespace {

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, because a later change to the environment may overwrite the text getenv points to.
    return std::string(value);
}

}  // namespace

HostSettings read_host_settings() {
    HostSettings settings;
    settings.lpt1 = setting("WENDRAK_LPT1");
    settings.lpt1_timeout = setting("WENDRAK_LPT1_TIMEOUT");
    settings.com1 = setting("WENDRAK_COM1");
    settings.com2 = setting("WENDRAK_COM2");
    settings.term = setting("TERM");
    return settings;
}

}  // namespace wendrak
