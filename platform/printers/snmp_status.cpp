#include "platform/printers/snmp_status.h"

#include "platform/printers/network_libraries.h"

#include <cstring>
#include <vector>

#include "platform/files/host_error_codes.h"

namespace wendrak {

namespace {

// hrPrinterDetectedErrorState, the column of the printer table; its first
// row is the printer, whatever its device index.
const oid kErrorStateColumn[] = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2};
constexpr std::size_t kColumnLength = sizeof kErrorStateColumn / sizeof kErrorStateColumn[0];
constexpr int kTries = 2;

// The state's bits, counted from the top bit of its first byte.
constexpr int kNoPaper = 1;
constexpr int kNoToner = 3;
constexpr int kDoorOpen = 4;
constexpr int kJammed = 5;
constexpr int kOffline = 6;
constexpr int kInputTrayEmpty = 13;

bool bit_set(std::span<const std::uint8_t> state, int bit) {
    const auto byte = static_cast<std::size_t>(bit / 8);
    return byte < state.size() && (state[byte] & (0x80 >> (bit % 8))) != 0;
}

// The library is used without its configuration files, MIB files and log:
// the query asks one number, and nothing may reach the screen.
void prepare_library(const SnmpLibrary& snmp) {
    static const bool prepared = [&snmp] {
        snmp.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        snmp.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        snmp.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        snmp.snmp_disable_log();
        return true;
    }();
    (void)prepared;
}

}  // namespace

std::optional<std::string> printer_error_state(const SnmpAgent& agent, std::chrono::milliseconds timeout) {
    const SnmpLibrary* library = snmp_library();
    if (library == nullptr) return std::nullopt;
    const SnmpLibrary& snmp = *library;
    prepare_library(snmp);
    netsnmp_session settings;
    snmp.snmp_sess_init(&settings);
    std::string peer = "udp:" + agent.host + ":" + std::to_string(agent.port);
    if (agent.host.find(':') != std::string::npos) peer = "udp6:[" + agent.host + "]:" + std::to_string(agent.port);
    std::vector<u_char> community(agent.community.begin(), agent.community.end());
    settings.version = SNMP_VERSION_1;
    settings.peername = peer.data();
    settings.community = community.data();
    settings.community_len = community.size();
    settings.timeout = static_cast<long>(std::chrono::microseconds(timeout).count() / kTries);
    settings.retries = kTries - 1;
    const SnmpSession session{snmp.snmp_sess_open(&settings)};
    if (!session) return std::nullopt;
    netsnmp_pdu* request = snmp.snmp_pdu_create(SNMP_MSG_GETNEXT);
    snmp.snmp_add_null_var(request, kErrorStateColumn, kColumnLength);
    // The library frees the request once it is sent; the answer is ours.
    netsnmp_pdu* received = nullptr;
    const int sent = snmp.snmp_sess_synch_response(session.get(), request, &received);
    const SnmpAnswer response{received};
    std::optional<std::string> state;
    if (sent == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR) {
        const netsnmp_variable_list* value = response->variables;
        if (value != nullptr && value->type == ASN_OCTET_STR && value->name_length > kColumnLength &&
            snmp.snmp_oid_compare(value->name, kColumnLength, kErrorStateColumn, kColumnLength) == 0) {
            state = std::string(reinterpret_cast<const char*>(value->val.string), value->val_len);
        }
    }
    return state;
}

std::optional<std::uint8_t> failure_of_error_state(std::span<const std::uint8_t> state) {
    if (bit_set(state, kNoPaper) || bit_set(state, kInputTrayEmpty)) return critical::out_of_paper;
    // As an IPP printer's toner-empty and offline: a printer that cannot
    // mark is at fault, one taken off-line is not ready.
    if (bit_set(state, kJammed) || bit_set(state, kDoorOpen) || bit_set(state, kNoToner)) return critical::write_fault;
    if (bit_set(state, kOffline)) return critical::not_ready;
    return std::nullopt;
}

}  // namespace wendrak
