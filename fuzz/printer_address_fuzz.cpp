// The WENDRAK_LPT1 setting against a model of its forms. Any setting gives
// an address whose parts hold together: a device path as it came (any name
// without a URI scheme, from the root or the working directory), a CUPS
// queue exactly when the name is a queue name, a network printer only under
// its own scheme's prefix, with a host, a port in 1..65535 (9100 for a raw
// port, 631 for IPP unless the setting gives one), a path for IPP and none
// for a raw port. A setting built from the grammar of the forms (scheme,
// host name, IPv4 or IPv6 address, port, path, user, the raw port's SNMP
// options) must give exactly the model's address, or be malformed where the
// model says so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/printers/printer_address.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

constexpr int kRawPort = 9100;
constexpr int kIppPort = 631;

bool starts_with_folded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

// A CUPS queue name: 1 to 127 printable ASCII bytes, none of blank / \ ? ' " #.
bool queue_name(std::string_view name) {
    if (name.size() > 127) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F || std::string_view("/\\?'\"#").find(c) != std::string_view::npos) return false;
    }
    return true;
}

// Whether the setting begins with a URI scheme: a letter, then letters,
// digits, "+", "-" or ".", up to a colon.
bool scheme_written(std::string_view setting) {
    const std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(setting.front())) return false;
    for (const char c : setting.substr(0, colon)) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The scheme that the setting's prefix names, or malformed for none.
PrinterScheme scheme_of_prefix(std::string_view setting) {
    if (starts_with_folded(setting, "socket:")) return PrinterScheme::raw_socket;
    if (starts_with_folded(setting, "ipp:")) return PrinterScheme::ipp;
    if (starts_with_folded(setting, "ipps:")) return PrinterScheme::ipps;
    return PrinterScheme::malformed;
}

// Whether the authority of the URI names a port: a colon after the host
// (after the bracket of an IPv6 address).
bool port_written(std::string_view setting) {
    std::string_view rest = setting.substr(setting.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t bracket = rest.rfind(']');
    if (bracket != std::string_view::npos) rest.remove_prefix(bracket + 1);
    return rest.find(':') != std::string_view::npos;
}

void check_any_setting(const std::string& setting) {
    const PrinterAddress address = parse_printer_address(setting);
    const auto what = [&](std::string_view rule) { return std::string(rule) + " for " + escaped(setting); };
    if (setting.empty()) {
        expect(address.scheme == PrinterScheme::automatic, what("an empty setting is the automatic printer"));
        return;
    }
    if (setting.starts_with("cups:")) {
        const std::string queue = setting.substr(5);
        if (queue_name(queue)) {
            expect(address.scheme == PrinterScheme::cups_queue && address.path == queue, what("a queue name is the queue"));
        } else {
            expect(address.scheme == PrinterScheme::malformed, what("a bad queue name is malformed"));
        }
        return;
    }
    if (!scheme_written(setting)) {
        expect(address.scheme == PrinterScheme::device_node && address.path == setting,
               what("a name without a scheme is the device node of that path"));
        return;
    }
    const PrinterScheme scheme = scheme_of_prefix(setting);
    if (address.scheme == PrinterScheme::malformed) return;
    expect(address.scheme == scheme, what("a network printer's scheme is its prefix's"));
    expect(setting.find("://") == setting.find(':'), what("the scheme is followed by //"));
    expect(!address.host.empty(), what("a network printer has a host"));
    expect(address.port >= 1 && address.port <= 65535, what("the port is in 1..65535"));
    expect(address.status_port >= 1 && address.status_port <= 65535, what("the agent's port is in 1..65535"));
    expect(!address.community.empty(), what("the community is never empty"));
    if (!port_written(setting)) {
        expect_number(scheme == PrinterScheme::raw_socket ? kRawPort : kIppPort, address.port, what("the default port"));
    }
    if (scheme == PrinterScheme::raw_socket) {
        expect(address.path.empty(), what("a raw port has no path"));
        expect(address.status == StatusQuery::none || setting.find("?snmp") != std::string::npos,
               what("only ?snmp asks the agent"));
    } else {
        expect(address.path.size() > 1 && address.path.front() == '/', what("an IPP printer has a path"));
        expect(address.status == StatusQuery::none, what("an IPP printer's agent is not asked"));
    }
}

// A setting built from the forms, and the address the model gives it.
struct Built {
    std::string setting;
    PrinterAddress address;
};

std::string letters(FuzzInput& input, std::string_view alphabet, int low, int high) {
    std::string text;
    const int count = input.number(low, high);
    for (int i = 0; i < count; ++i) text += alphabet[input.byte() % alphabet.size()];
    return text;
}

std::string digits_of(int value, int zeros) { return std::string(static_cast<std::size_t>(zeros), '0') + std::to_string(value); }

constexpr std::string_view kHostLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
constexpr std::string_view kPathLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._/";
constexpr std::string_view kCommunityLetters = "abcdefghijklmnopqrstuvwxyz0123456789_.-";

Built built_setting(FuzzInput& input) {
    Built built;
    PrinterAddress& expected = built.address;
    bool malformed = false;
    const int scheme = input.number(0, 2);
    const std::string_view names[] = {"socket", "ipp", "ipps"};
    const PrinterScheme schemes[] = {PrinterScheme::raw_socket, PrinterScheme::ipp, PrinterScheme::ipps};
    expected.scheme = schemes[scheme];
    for (const char c : names[scheme]) {
        built.setting += (input.byte() & 1) != 0 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    built.setting += "://";
    if (input.number(0, 7) == 0) {
        built.setting += letters(input, kHostLetters, 1, 6) + "@";
        malformed = true;
    }
    switch (input.number(0, 4)) {
    case 0:
        malformed = true;  // no host
        break;
    case 1: {
        expected.host = std::to_string(input.byte()) + "." + std::to_string(input.byte()) + "." +
                        std::to_string(input.byte()) + "." + std::to_string(input.byte());
        built.setting += expected.host;
        break;
    }
    case 2: {
        const char* const ipv6[] = {"::1", "fe80::1", "2001:db8::5", "::"};
        expected.host = ipv6[input.number(0, 3)];
        built.setting += "[" + expected.host + "]";
        break;
    }
    default:
        expected.host = letters(input, kHostLetters.substr(0, 62), 1, 1) + letters(input, kHostLetters, 0, 20);
        built.setting += expected.host;
        break;
    }
    expected.port = expected.scheme == PrinterScheme::raw_socket ? kRawPort : kIppPort;
    switch (input.number(0, 5)) {
    case 0:
    case 1:
        break;
    case 2:
        built.setting += ":";
        malformed = true;
        break;
    case 3:
        built.setting += ":" + letters(input, "x+-", 1, 3);
        malformed = true;
        break;
    default: {
        expected.port = input.number(0, 65535) + (input.number(0, 3) == 0 ? 65536 : 0);
        built.setting += ":" + digits_of(expected.port, input.number(0, 2));
        if (expected.port < 1 || expected.port > 65535) malformed = true;
        break;
    }
    }
    std::string path;
    std::string decoded;  // the path with its escapes decoded
    switch (input.number(0, 4)) {
    case 0: break;
    case 1: path = "/"; break;
    case 2: {
        // An escape stands for its byte: "%7e" and "%2F" are "~" and "/".
        const std::string before = letters(input, kPathLetters, 0, 8);
        const bool slash = (input.byte() & 1) != 0;
        path = "/" + before + (slash ? "%2F" : "%7e") + letters(input, kPathLetters, 0, 8);
        decoded = "/" + before + (slash ? "/" : "~") + path.substr(before.size() + 4);
        break;
    }
    default: path = "/" + letters(input, kPathLetters, 1, 30); break;
    }
    if (decoded.empty()) decoded = path;
    built.setting += path;
    if (expected.scheme == PrinterScheme::raw_socket) {
        if (path.size() > 1) malformed = true;
    } else if (path.size() <= 1) {
        malformed = true;
    } else {
        expected.path = decoded;
    }
    if (expected.scheme == PrinterScheme::raw_socket && input.number(0, 1) == 1) {
        // The options: the last community and the last agent port count.
        const int count = input.number(0, 3);
        built.setting += "?";
        if (count == 0) malformed = true;
        for (int i = 0; i < count; ++i) {
            if (i > 0) built.setting += "&";
            switch (input.number(0, 4)) {
            case 0:
                built.setting += "snmp";
                expected.status = StatusQuery::snmp;
                break;
            case 1: {
                const std::string community = letters(input, kCommunityLetters, 0, 8);
                built.setting += "snmp=" + community;
                expected.status = StatusQuery::snmp;
                if (community.empty()) malformed = true;
                expected.community = community;
                break;
            }
            case 2: {
                const int port = input.number(0, 65535) + (input.number(0, 7) == 0 ? 65536 : 0);
                built.setting += "snmp-port=" + digits_of(port, input.number(0, 1));
                if (port < 1 || port > 65535) malformed = true;
                expected.status_port = port;
                break;
            }
            case 3: {
                // A word near the options: "snmp", "snmp=" and a community of
                // any bytes, or no option at all.
                const std::string word = letters(input, "snmpx-=", 0, 7);
                built.setting += word;
                if (word == "snmp") {
                    expected.status = StatusQuery::snmp;
                } else if (word.starts_with("snmp=") && word.size() > 5) {
                    expected.status = StatusQuery::snmp;
                    expected.community = word.substr(5);
                } else {
                    malformed = true;
                }
                break;
            }
            default:
                built.setting += "&";
                malformed = true;
                break;
            }
        }
        if (expected.status != StatusQuery::snmp) malformed = true;
    }
    if (malformed) expected = PrinterAddress{};
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.byte() % 2 == 0) {
        std::string setting = input.rest();
        // The environment holds C strings.
        check_any_setting(setting.substr(0, setting.find('\0')));
        return 0;
    }
    const Built built = built_setting(input);
    const PrinterAddress address = parse_printer_address(built.setting);
    check_any_setting(built.setting);
    if (!(address == built.address)) {
        mismatch("a setting of the grammar gives the model's address",
                 "setting: " + escaped(built.setting) + "\nmodel: scheme " + std::to_string(static_cast<int>(built.address.scheme)) +
                     " host " + escaped(built.address.host) + " port " + std::to_string(built.address.port) + " path " +
                     escaped(built.address.path) + " community " + escaped(built.address.community) + " agent port " +
                     std::to_string(built.address.status_port) + "\ncode:  scheme " +
                     std::to_string(static_cast<int>(address.scheme)) + " host " + escaped(address.host) + " port " +
                     std::to_string(address.port) + " path " + escaped(address.path) + " community " +
                     escaped(address.community) + " agent port " + std::to_string(address.status_port));
    }
    return 0;
}
