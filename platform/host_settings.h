#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace wendrak {

/// The user's settings for the run, as the host's environment held them when
/// the program started: read once by the start-up and handed down, so that
/// nothing deeper looks at the environment. Each is nullopt when unset.
struct HostSettings {
    std::optional<std::string> lpt1;          ///< WENDRAK_LPT1: the printer that stands for LPT1
    std::optional<std::string> lpt1_timeout;  ///< WENDRAK_LPT1_TIMEOUT: how long a busy printer may take no byte
    std::optional<std::string> com1;          ///< WENDRAK_COM1: the device that stands for COM1:
    std::optional<std::string> com2;          ///< WENDRAK_COM2: the device that stands for COM2:
    std::optional<std::string> writer_thread; ///< WENDRAK_WRITER_THREAD: "on" or "off", else with a second core
    std::optional<std::string> term;          ///< TERM: the terminal whose keys are decoded
};

/// Reads the settings from the environment; the only place that does.
inline HostSettings read_host_settings() {
    const auto setting = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    HostSettings settings;
    settings.lpt1 = setting("WENDRAK_LPT1");
    settings.lpt1_timeout = setting("WENDRAK_LPT1_TIMEOUT");
    settings.com1 = setting("WENDRAK_COM1");
    settings.com2 = setting("WENDRAK_COM2");
    settings.writer_thread = setting("WENDRAK_WRITER_THREAD");
    settings.term = setting("TERM");
    return settings;
}

}  // namespace wendrak
