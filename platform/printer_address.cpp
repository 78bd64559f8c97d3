/*
 * Sorts the text of a printer setting into a PrinterAddress by checks made in a fixed order: unset
 * or empty, a leading slash, the "cups:" prefix, and last a URI with the scheme socket, ipp or
 * ipps. URIs are split by libcups, and the options of a raw port are cut off before that and read
 * here. A check that fails returns a fresh default address, so no half-filled one gets out. The
 * result holds its own copies of the text.
 */
#include "platform/printer_address.h"

#include "platform/network_libraries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace wendrak {

namespace {

constexpr std::string_view kCupsPrefix = "cups:";
constexpr std::string_view kSnmpOption = "snmp";
constexpr std::string_view kSnmpPortOption = "snmp-port=";
// The characters that a CUPS queue name may not hold.
constexpr std::string_view kNotInQueueNames = " /\\?'\"#";
constexpr std::size_t kLongestQueueName = 127;

PrinterAddress malformed() { return {}; }

// An empty name passes, since all_of over nothing is true: "cups:" alone gives a queue address
// with an empty path. 127 characters are still taken, 128 are not.
bool valid_queue_name(std::string_view name) {
    if (name.size() > kLongestQueueName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces and control bytes fail the lower bound, DEL and the bytes from 0x80 up the upper
        // one, so a name with UTF-8 letters is refused.
        return byte > 0x20 && byte < 0x7F && kNotInQueueNames.find(c) == std::string_view::npos;
    });
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
    // may be, hence the inner cast.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::optional<int> port_number(std::string_view digits) {
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The end check refuses trailing text: "16x" parses as 16 but stops at the x. "-1" parses and
    // falls to the range; empty text and numbers too big for an int come back as errors.
    if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// One option after "?" of a raw port: "snmp", "snmp=COMMUNITY" or "snmp-port=PORT".
bool take_socket_option(std::string_view option, PrinterAddress& address) {
    // Tested before plain "snmp", which is a prefix of this option too: "snmp-port=1161" would
    // otherwise be cut to "-port=1161" and refused.
    if (option.substr(0, kSnmpPortOption.size()) == kSnmpPortOption) {
        const std::optional<int> port = port_number(option.substr(kSnmpPortOption.size()));
        // Leaves the status query unset, so that take_socket_options can tell a port given without
        // "snmp".
        if (port) address.status_port = *port;
        return port.has_value();
    }
    if (option.substr(0, kSnmpOption.size()) != kSnmpOption) return false;
    option.remove_prefix(kSnmpOption.size());
    address.status = StatusQuery::snmp;
    if (option.empty()) return true;
    // What follows "snmp" must be "=" and at least one character: "snmpx" and "snmp=" fail,
    // "snmp=office" gives the community "office".
    if (option.front() != '=' || option.size() == 1) return false;
    address.community = std::string(option.substr(1));
    return true;
}

// The options after "?", joined by "&"; a port for the agent needs the query itself.
bool take_socket_options(std::string_view options, PrinterAddress& address) {
    // Noted now because the loop uses the options up.
    const bool given = !options.empty();
    while (!options.empty()) {
        const std::size_t amp = options.find('&');
        if (!take_socket_option(options.substr(0, amp), address)) return false;
        options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
        // A trailing "&" is refused here: "snmp&" leaves nothing after its first option. An empty
        // option in the middle fails in take_socket_option.
        if (amp != std::string_view::npos && options.empty()) return false;
    }
    // Checked after the loop, so the order is free: "snmp-port=16100&snmp=x" is as good as the
    // other way round.
    return !given || address.status == StatusQuery::snmp;
}

PrinterAddress network_address(std::string_view setting) {
    const std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos) return malformed();
    const std::string scheme = lower_case(setting.substr(0, colon));
    PrinterAddress address;
    if (scheme == "socket") {
        address.scheme = PrinterScheme::raw_socket;
    } else if (scheme == "ipp") {
        address.scheme = PrinterScheme::ipp;
    } else if (scheme == "ipps") {
        address.scheme = PrinterScheme::ipps;
    } else {
        return malformed();
    }
    std::string_view options;
    if (address.scheme == PrinterScheme::raw_socket) {
        // The URI parser would take the options for part of the port.
        const std::size_t question = setting.find('?');
        if (question != std::string_view::npos) {
            options = setting.substr(question + 1);
            setting = setting.substr(0, question);
            // A bare "?" must be caught here, since take_socket_options accepts empty options as
            // none given.
            if (options.empty()) return malformed();
        }
    }
    // Without libcups no URI can be read, so none reaches a printer.
    const CupsLibrary* cups = cups_library();
    if (cups == nullptr) return malformed();
    // The colon's index still holds after the cut: a "?" before the colon would have made the
    // scheme an unknown one.
    const std::string uri = scheme + std::string(setting.substr(colon));
    std::array<char, 32> uri_scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    std::array<char, 1024> resource{};
    int port = 0;
    const http_uri_status_t status =
        cups->httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), uri_scheme.data(), uri_scheme.size(), user.data(),
                              user.size(), host.data(), host.size(), &port, resource.data(), resource.size());
    // Warnings of libcups, such as a missing resource, lie above OK and pass; errors lie below it.
    // The comparison refuses "socket:printer", which has no "//".
    if (status < HTTP_URI_STATUS_OK || uri.compare(scheme.size(), 3, "://") != 0) return malformed();
    const std::string_view path = resource.data();
    const bool path_given = status != HTTP_URI_STATUS_MISSING_RESOURCE && path != "/";
    // A raw port takes no path and no user; an IPP printer needs its path.
    if (host[0] == '\0' || user[0] != '\0' || port < 1 || port > 65535) return malformed();
    // Refuses when both sides agree: a raw port with a path, or an IPP printer without one.
    if ((address.scheme == PrinterScheme::raw_socket) == path_given) return malformed();
    if (!take_socket_options(options, address)) return malformed();
    address.host = host.data();
    address.port = port;
    if (address.scheme != PrinterScheme::raw_socket) address.path = std::string(path);
    return address;
}

}  // namespace

PrinterAddress parse_printer_address(std::optional<std::string_view> setting) {
    PrinterAddress address;
    if (!setting || setting->empty()) {
        address.scheme = PrinterScheme::automatic;
        return address;
    }
    if (setting->front() == '/') {
        address.scheme = PrinterScheme::device_node;
        address.path = std::string(*setting);
        return address;
    }
    if (setting->substr(0, kCupsPrefix.size()) == kCupsPrefix) {
        const std::string_view queue = setting->substr(kCupsPrefix.size());
        if (!valid_queue_name(queue)) return malformed();
        address.scheme = PrinterScheme::cups_queue;
        address.path = std::string(queue);
        return address;
    }
    return network_address(*setting);
}

PrinterAddress printer_address() {
    // A null pointer must become nullopt, as a string_view cannot be built from one.
    const char* setting = std::getenv("WENDRAK_LPT1");
    return parse_printer_address(setting == nullptr ? std::nullopt : std::optional<std::string_view>(setting));
}

}  // namespace wendrak
