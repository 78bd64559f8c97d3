/*
 * Checks the step from a printer's raw error-state bytes to a device failure, and the SNMP query
 * that fetches those bytes. The first test passes states straight to the mapping; the second
 * queries a local responder and compares the returned bytes unchanged.
 */
#include "platform/printers/snmp_status.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/files/host_error_codes.h"
#include "tests/support/snmp_responder.h"

namespace wendrak {
namespace {

// The span only borrows the string's bytes, which is enough because the result is returned by
// value.
std::optional<std::uint8_t> failure_of(const std::string& state) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(state.data());
    return failure_of_error_state({bytes, state.size()});
}

TEST(SnmpStatus, ErrorStateBitsThatCountAtOnce) {
    using test_support::error_state_with;
    struct Case {
        std::string state;
        std::optional<std::uint8_t> failure;
    };
    // Bits count from the top of the first byte, so 0x40 is bit 1; bit 13 would lie in a second
    // byte and reads as clear when that is absent. The pairs pin the precedence: paper before jam,
    // toner before off-line.
    const Case cases[] = {
        {error_state_with({}), std::nullopt},
        {"", std::nullopt},
        {error_state_with({0}), std::nullopt},                      // low paper
        {error_state_with({1}), critical::out_of_paper},            // no paper
        {error_state_with({13}), critical::out_of_paper},           // input tray empty
        {std::string(1, '\x40'), critical::out_of_paper},           // one byte only
        {error_state_with({5}), critical::write_fault},             // jammed
        {error_state_with({4}), critical::write_fault},             // door open
        {error_state_with({3}), critical::write_fault},             // no toner
        {error_state_with({6}), critical::not_ready},               // off-line
        {error_state_with({1, 5}), critical::out_of_paper},
        {error_state_with({3, 6}), critical::write_fault},
        {error_state_with({0, 2, 7, 8, 9, 10, 11, 12, 14}), std::nullopt},  // low paper and toner, trays, ...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.state));
        EXPECT_EQ(c.failure, failure_of(c.state));
    }
}

TEST(SnmpStatus, AsksTheAgentInItsCommunity) {
    const std::string state = test_support::error_state_with({1, 13});
    test_support::SnmpResponder agent(state, "office");
    EXPECT_EQ(state, printer_error_state({"127.0.0.1", agent.port(), "office"}, std::chrono::seconds(2)));
    // The limit is split over two tries, 100 ms each, so the unanswered query ends quickly.
    EXPECT_EQ(std::nullopt, printer_error_state({"127.0.0.1", agent.port(), "public"}, std::chrono::milliseconds(200)));
    // Neither try in the other community may add to the count.
    EXPECT_EQ(1, agent.answered());
}

}  // namespace
}  // namespace wendrak
