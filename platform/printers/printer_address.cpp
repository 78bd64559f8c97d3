#include "platform/printers/printer_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace wendrak {

namespace {

constexpr std::string_view kCupsPrefix = "cups:";
constexpr std::string_view kSnmpOption = "snmp";
constexpr std::string_view kSnmpPortOption = "snmp-port=";
// The characters that a CUPS queue name may not hold.
constexpr std::string_view kNotInQueueNames = " /\\?'\"#";
constexpr std::size_t kLongestQueueName = 127;

PrinterAddress malformed() { return {}; }

bool valid_queue_name(std::string_view name) {
    if (name.size() > kLongestQueueName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && kNotInQueueNames.find(c) == std::string_view::npos;
    });
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::optional<int> port_number(std::string_view digits) {
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// One option after "?" of a raw port: "snmp", "snmp=COMMUNITY" or "snmp-port=PORT".
bool take_socket_option(std::string_view option, PrinterAddress& address) {
    if (option.substr(0, kSnmpPortOption.size()) == kSnmpPortOption) {
        const std::optional<int> port = port_number(option.substr(kSnmpPortOption.size()));
        if (port) address.status_port = *port;
        return port.has_value();
    }
    if (option.substr(0, kSnmpOption.size()) != kSnmpOption) return false;
    option.remove_prefix(kSnmpOption.size());
    address.status = StatusQuery::snmp;
    if (option.empty()) return true;
    if (option.front() != '=' || option.size() == 1) return false;
    address.community = std::string(option.substr(1));
    return true;
}

// The options after "?", joined by "&"; a port for the agent needs the query itself.
bool take_socket_options(std::string_view options, PrinterAddress& address) {
    const bool given = !options.empty();
    while (!options.empty()) {
        const std::size_t amp = options.find('&');
        if (!take_socket_option(options.substr(0, amp), address)) return false;
        options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
        if (amp != std::string_view::npos && options.empty()) return false;
    }
    return !given || address.status == StatusQuery::snmp;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The unreserved characters of a URI: they stand for themselves everywhere.
bool is_unreserved(char c) { return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Whether the setting begins with a URI scheme and its colon: a letter, then
// letters, digits, "+", "-" or ".". Anything else is a path.
bool names_a_scheme(std::string_view setting) {
    const std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_letter(setting.front())) return false;
    return std::all_of(setting.begin(), setting.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// A host of a network printer: a name or IPv4 address of unreserved
// characters, or an IPv6 address in brackets (given without them).
std::optional<std::string> host_of(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        const std::string_view inside = text.substr(1, text.size() - 2);
        const bool address = inside.find(':') != std::string_view::npos &&
                             std::all_of(inside.begin(), inside.end(),
                                         [](char c) { return is_hex_digit(c) || c == ':' || c == '.'; });
        if (!address) return std::nullopt;
        return std::string(inside);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_unreserved)) return std::nullopt;
    return std::string(text);
}

// An IPP printer's path: "/" and the path characters of a URI, with each
// "%" escape decoded; no query or fragment.
std::optional<std::string> path_of(std::string_view text) {
    std::string path;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '%') {
            if (at + 2 >= text.size() || !is_hex_digit(text[at + 1]) || !is_hex_digit(text[at + 2])) {
                return std::nullopt;
            }
            int byte = 0;
            std::from_chars(text.data() + at + 1, text.data() + at + 3, byte, 16);
            if (byte == 0) return std::nullopt;
            path += static_cast<char>(byte);
            at += 2;
        } else if (is_unreserved(c) || std::string_view("/!$&'()*+,;=:@").find(c) != std::string_view::npos) {
            path += c;
        } else {
            return std::nullopt;
        }
    }
    return path;
}

// socket://HOST[:PORT][/][?OPTIONS], ipp://HOST[:PORT]/PATH, ipps://...: read
// here without any library, so that a raw port needs none.
PrinterAddress network_address(std::string_view setting) {
    const std::size_t colon = setting.find(':');
    const std::string scheme = lower_case(setting.substr(0, colon));
    PrinterAddress address;
    if (scheme == "socket") {
        address.scheme = PrinterScheme::raw_socket;
        address.port = 9100;
    } else if (scheme == "ipp") {
        address.scheme = PrinterScheme::ipp;
        address.port = 631;
    } else if (scheme == "ipps") {
        address.scheme = PrinterScheme::ipps;
        address.port = 631;
    } else {
        return malformed();
    }
    std::string_view rest = setting.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return malformed();
    rest.remove_prefix(2);
    std::string_view options;
    if (address.scheme == PrinterScheme::raw_socket) {
        const std::size_t question = rest.find('?');
        if (question != std::string_view::npos) {
            options = rest.substr(question + 1);
            rest = rest.substr(0, question);
            if (options.empty()) return malformed();
        }
    }
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    const std::string_view path = rest.substr(authority_end);
    // A port follows the host's last colon, one after an IPv6 address's bracket.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t port_colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    const std::optional<std::string> host = host_of(authority.substr(0, port_colon));
    if (!host) return malformed();
    if (port_colon != std::string_view::npos) {
        const std::optional<int> port = port_number(authority.substr(port_colon + 1));
        if (!port) return malformed();
        address.port = *port;
    }
    // A raw port takes no path; an IPP printer needs its path.
    const bool path_given = !path.empty() && path != "/";
    if ((address.scheme == PrinterScheme::raw_socket) == path_given) return malformed();
    if (address.scheme == PrinterScheme::raw_socket) {
        if (!take_socket_options(options, address)) return malformed();
    } else {
        const std::optional<std::string> resource = path_of(path);
        if (!resource) return malformed();
        address.path = *resource;
    }
    address.host = *host;
    return address;
}

}  // namespace

PrinterAddress parse_printer_address(std::optional<std::string_view> setting) {
    PrinterAddress address;
    if (!setting || setting->empty()) {
        address.scheme = PrinterScheme::automatic;
        return address;
    }
    if (setting->substr(0, kCupsPrefix.size()) == kCupsPrefix) {
        const std::string_view queue = setting->substr(kCupsPrefix.size());
        if (!valid_queue_name(queue)) return malformed();
        address.scheme = PrinterScheme::cups_queue;
        address.path = std::string(queue);
        return address;
    }
    if (names_a_scheme(*setting)) return network_address(*setting);
    // A path, from the root or, as for any program, from the working directory.
    address.scheme = PrinterScheme::device_node;
    address.path = std::string(*setting);
    return address;
}

}  // namespace wendrak
