/*
 * Opens printers from the LPT1 settings and checks the outcome, using a pseudo-terminal as a
 * device that can really take a job. Failed openings are turned into the channels' run-time error
 * number, so the tests compare what a program would see.
 */
#include "platform/printers/host_printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_failures.h"
#include "tests/support/pty_pair.h"

namespace wendrak {
namespace {

using test_support::PtyPair;

// The run-time error that the channels make of a printer that did not open, or 0.
ErrorCode error_of_opening(const HostSettings& settings) {
    HostResult<std::unique_ptr<PrinterDevice>> opened = open_host_printers(settings)->open();
    if (opened.status.ok()) return 0;
    EXPECT_EQ(nullptr, opened.value);
    EXPECT_TRUE(opened.status.device_failure) << "every printer failure is a device failure";
    // Guards the dereference below. The 0 also fails callers that expect 68.
    if (!opened.status.device_failure) return 0;
    return device_failure_error(*opened.status.device_failure, opened.status.extended);
}

// The terminal's name opens by itself, as the last test shows, so its 68 can only come from the
// limit "30s".
TEST(HostPrinters, MisTypedBusyLimitOpensNoPrinterOfAnyKind) {
    PtyPair pty;
    for (const std::string& name : {pty.slave_path(), std::string("socket://127.0.0.1:9"),
                                    std::string("ipp://127.0.0.1:9/printers/none"), std::string("cups:none")}) {
        SCOPED_TRACE(name);
        HostSettings settings;
        settings.lpt1 = name;
        settings.lpt1_timeout = "30s";
        EXPECT_EQ(68, error_of_opening(settings));
    }
}

// In turn: another scheme, a path after a socket host, a space in a queue name, and an ipp host
// without a path.
TEST(HostPrinters, NameThatReachesNoPrinterIsUnavailable) {
    for (const char* name : {"ftp://host/file", "socket://host/path", "cups:two words", "ipp://host"}) {
        SCOPED_TRACE(name);
        HostSettings settings;
        settings.lpt1 = name;
        EXPECT_EQ(68, error_of_opening(settings));
    }
}

// Reading back exactly the four bytes written shows that the job reaches the device unchanged.
TEST(HostPrinters, DeviceNodeTheSettingNamesTakesTheJob) {
    PtyPair pty;
    HostSettings settings;
    settings.lpt1 = pty.slave_path();
    HostResult<std::unique_ptr<PrinterDevice>> opened = open_host_printers(settings)->open();
    ASSERT_TRUE(opened.status.ok());
    ASSERT_NE(nullptr, opened.value);
    const std::vector<std::uint8_t> bytes = {'A', 'B', '\r', '\n'};
    EXPECT_TRUE(opened.value->write(bytes).ok());
    EXPECT_EQ("AB\r\n", pty.read_count(4));
    EXPECT_TRUE(opened.value->finish().ok());
    opened.value->abandon();  // nothing is left to give up
}

}  // namespace
}  // namespace wendrak
