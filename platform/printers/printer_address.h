#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wendrak {

/// How the printer that stands for LPT1 is reached.
enum class PrinterScheme {
    device_node,   ///< a device node (or FIFO), from the root or the working directory, one write per byte
    raw_socket,    ///< a printer's raw TCP port: socket://HOST[:PORT]
    ipp,           ///< an IPP printer, sent one job: ipp://HOST[:PORT]/PATH
    ipps,          ///< the same over TLS: ipps://HOST[:PORT]/PATH
    cups_queue,    ///< a queue of the CUPS server: cups:QUEUE, or cups: for its default
    automatic,     ///< unset: /dev/lp0, else the CUPS default destination
    malformed,     ///< a name that reaches no printer
};

/// Whether a raw port's printer is asked for its condition as well.
enum class StatusQuery { none, snmp };

/// Where the printer is, as WENDRAK_LPT1 names it.
struct PrinterAddress {
    PrinterScheme scheme = PrinterScheme::malformed;
    std::string path;                   ///< device node; IPP resource; CUPS queue (empty: the default)
    std::string host;                   ///< host name or address of a network printer
    int port = 0;                       ///< TCP port of a network printer
    StatusQuery status = StatusQuery::none;
    std::string community = "public";   ///< SNMP community for the status query
    int status_port = 161;              ///< UDP port of the printer's SNMP agent
    friend bool operator==(const PrinterAddress&, const PrinterAddress&) = default;
};

/// Reads a WENDRAK_LPT1 setting (nullopt or empty: unset), with no library:
/// a name without a URI scheme is a path (relative ones from the working
/// directory); a scheme other than the printer forms, or a malformed URI, is
/// PrinterScheme::malformed.
PrinterAddress parse_printer_address(std::optional<std::string_view> setting);

}  // namespace wendrak
