// The printer's SNMP agent against the real query: an agent on 127.0.0.1
// answers the query for hrPrinterDetectedErrorState with what the fuzzer
// chose, and the query, with net-snmp's decoding of the answer, must not
// crash, leak or hang. Three kinds of answer: any bytes as a datagram; a
// response to the query whose bindings are any bytes; a well-formed response
// whose one binding the fuzzer chose (its name, type, value and the error
// status), for which the query gives exactly what the model says: the value
// of an octet string in a row of the column, in a response without an error,
// and nothing otherwise. After each answer the agent also says "no such
// name", so that an answer that the query drops ends it at once.
// The error state found, and any bytes as an error state, mean the failure
// that the model of the state's bits gives.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/files/host_error_codes.h"
#include "platform/printers/snmp_status.h"
#include "tests/support/snmp_responder.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;
using test_support::ber_element;
using test_support::SnmpRequest;

// Far longer than an answer on 127.0.0.1 takes, even under the sanitizers.
constexpr auto kTimeout = std::chrono::seconds(2);
constexpr char kSequence = 0x30;
constexpr char kOctetString = 0x04;
constexpr char kNull = 0x05;
constexpr char kOid = 0x06;
constexpr int kNoSuchName = 2;

// The bits of hrPrinterDetectedErrorState, the top bit of the first byte first.
enum StateBit {
    low_paper, no_paper, low_toner, no_toner, door_open, jammed, offline, service_requested,
    input_tray_missing, output_tray_missing, marker_supply_missing, output_near_full, output_full,
    input_tray_empty, overdue_prevent_maintenance,
};

// The failure a state means at once: no paper, or an empty input tray, is
// out of paper; else a jam, an open door or no toner is a write fault; else
// off-line is not ready; the other bits say nothing at once.
std::optional<std::uint8_t> model_failure(const std::string& state) {
    std::vector<bool> set(static_cast<std::size_t>(overdue_prevent_maintenance) + 1);
    for (std::size_t bit = 0; bit < set.size() && bit / 8 < state.size(); ++bit) {
        set[bit] = (static_cast<unsigned char>(state[bit / 8]) << (bit % 8) & 0x80) != 0;
    }
    if (set[no_paper] || set[input_tray_empty]) return critical::out_of_paper;
    if (set[jammed] || set[door_open] || set[no_toner]) return critical::write_fault;
    if (set[offline]) return critical::not_ready;
    return std::nullopt;
}

std::optional<std::uint8_t> code_failure(const std::string& state) {
    return failure_of_error_state({reinterpret_cast<const std::uint8_t*>(state.data()), state.size()});
}

void check_failure(const std::string& state) {
    const auto model = model_failure(state);
    const auto code = code_failure(state);
    if (model != code) {
        mismatch("an error state means the failure of its bits",
                 "state: " + escaped(state) + "\nmodel: " + std::to_string(model.value_or(0)) +
                     "\ncode:  " + std::to_string(code.value_or(0)));
    }
}

// An object identifier's content: the first two arcs in one byte, each
// other arc in base 128, high groups first.
std::string oid_content(const std::vector<std::uint32_t>& arcs) {
    std::string content(1, static_cast<char>(arcs[0] * 40 + arcs[1]));
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        std::string groups(1, static_cast<char>(arcs[i] & 0x7F));
        for (std::uint32_t rest = arcs[i] >> 7; rest != 0; rest >>= 7) {
            groups.insert(groups.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
        }
        content += groups;
    }
    return content;
}

const std::vector<std::uint32_t> kColumn = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2};

std::uint32_t arc(FuzzInput& input) {
    const std::uint8_t size = input.byte();
    if (size < 0xC0) return size;
    if (size < 0xF0) return static_cast<std::uint32_t>(input.number(0, 65535));
    return static_cast<std::uint32_t>(input.number(0, 65535)) << 16 | static_cast<std::uint32_t>(input.number(0, 65535));
}

// One binding that the fuzzer chose, and what the query must give for it.
struct ChosenBinding {
    std::string bytes;
    std::optional<std::string> state;
};

ChosenBinding chosen_binding(FuzzInput& input) {
    std::vector<std::uint32_t> name = kColumn;
    bool in_column = true;
    switch (input.number(0, 3)) {
    case 0:  // the column itself, no row
        in_column = false;
        break;
    case 1:  // the column next to it
        name.back() = 3 + input.byte() % 8;
        name.push_back(arc(input));
        in_column = false;
        break;
    case 2: {  // somewhere else below 1.3
        name.resize(2 + input.byte() % 6);
        for (std::size_t i = 2; i < name.size(); ++i) name[i] = arc(input);
        const std::size_t common = std::min(name.size(), kColumn.size());
        in_column = name.size() > kColumn.size() && std::equal(kColumn.begin(), kColumn.begin() + common, name.begin());
        break;
    }
    default: {  // a row of the column
        const int arcs = input.number(1, 4);
        for (int i = 0; i < arcs; ++i) name.push_back(arc(input));
        break;
    }
    }
    std::string value;
    bool octets = false;
    switch (input.byte() % 8) {
    case 0: value = ber_element(0x02, std::string(1, static_cast<char>(input.byte()))); break;  // INTEGER
    case 1: value = ber_element(kNull, ""); break;
    case 2: value = ber_element(kOid, oid_content({1, 3, input.byte()})); break;
    case 3: value = ber_element(0x40, (input.bytes(4) + std::string(4, '\0')).substr(0, 4)); break;  // IpAddress
    case 4: value = ber_element(0x41, std::string(1, static_cast<char>(input.byte() & 0x7F))); break;  // Counter32
    default:
        octets = true;
        break;
    }
    const std::string state = input.counted_bytes();
    if (octets) value = ber_element(kOctetString, state);
    ChosenBinding chosen{ber_element(kSequence, ber_element(kOid, oid_content(name)) + value), std::nullopt};
    if (octets && in_column) chosen.state = state;
    return chosen;
}

// "No such name" for the column: the answer that ends a query whose earlier answers were dropped.
std::string no_such_name(const SnmpRequest& request) {
    return test_support::snmp_response(
        request, kNoSuchName, 1, ber_element(kSequence, ber_element(kOid, oid_content(kColumn)) + ber_element(kNull, "")));
}

enum class Answer { any_bytes, any_bindings, chosen_binding };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const auto answer = static_cast<Answer>(input.byte() % 3);
    int error_status = 0;
    int error_index = 0;
    std::string bindings;
    std::optional<std::string> expected;
    switch (answer) {
    case Answer::any_bytes:
        bindings = input.rest();
        check_failure(bindings);
        break;
    case Answer::any_bindings:
        error_status = input.byte();
        error_index = input.byte();
        bindings = input.rest();
        break;
    case Answer::chosen_binding: {
        const std::uint8_t status = input.byte();
        error_status = status < 0xC0 ? 0 : status % 6;
        const ChosenBinding chosen = chosen_binding(input);
        bindings = chosen.bytes + (input.byte() % 4 == 0 ? chosen_binding(input).bytes : "");
        if (error_status == 0) expected = chosen.state;
        break;
    }
    }
    test_support::SnmpResponder agent([&](const SnmpRequest& request) {
        const std::string first = answer == Answer::any_bytes
                                      ? bindings
                                      : test_support::snmp_response(request, error_status, error_index, bindings);
        return std::vector<std::string>{first, no_such_name(request)};
    });
    const std::optional<std::string> state = printer_error_state({"127.0.0.1", agent.port(), "public"}, kTimeout);
    if (state) check_failure(*state);
    if (answer == Answer::chosen_binding && state != expected) {
        mismatch("the query gives the value of the column's row", "model: " + (expected ? escaped(*expected) : "none") +
                                                                       "\ncode:  " + (state ? escaped(*state) : "none"));
    }
    return 0;
}
