// Printers by name when the name servers do not answer: the real program
// runs in a network namespace of its own whose only name server is a socket
// of the test that never answers (or says that a name does not exist).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/print_run.h"
#include "tests/support/private_resolver.h"

namespace wendrak::test_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Under the sanitizers the program starts and stops far more slowly.
#if defined(__SANITIZE_ADDRESS__)
constexpr milliseconds kSlack{3000};
#else
constexpr milliseconds kSlack{1000};
#endif
constexpr milliseconds kLimit{1000};
constexpr const char* kLimitSetting = "1";

const std::string kPrinters[] = {"socket://hang.test", "ipp://hang.test/ipp/print"};

// The program in its namespace, at the print question, with the name server open.
struct LookupRun {
    explicit LookupRun(const std::string& printer, std::vector<std::string> missing = {})
        : resolver(std::move(missing)), run(kWorkedExample, printer, kLimitSetting, {}, resolver.wrapper()) {
        EXPECT_TRUE(run.program->wait_for_text(kQuestion));
        resolver.serve_for(run.program->pid());
    }

    // Answers Y and the go-ahead; when the printer's name was asked for.
    Clock::time_point start_printing() {
        run.start_printing();
        const Clock::time_point asked = Clock::now();
        EXPECT_TRUE(eventually([this] { return resolver.questions() > 0; }));
        return asked;
    }

    PrivateResolver resolver;
    PrintRun run;
};

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(NameLookup, StopSignalEndsTheRunAtOnceWhileTheNameServersAreSilent) {
    if (!PrivateResolver::available()) GTEST_SKIP() << "no private network namespace on this machine";
    for (const std::string& printer : kPrinters) {
        SCOPED_TRACE(printer);
        LookupRun lookup(printer);
        lookup.start_printing();
        const Clock::time_point signalled = Clock::now();
        lookup.run.program->signal(SIGTERM);
        EXPECT_EQ(128 + SIGTERM, lookup.run.program->wait_exit(kLimit + kSlack + std::chrono::seconds(5)));
        EXPECT_LT(since(signalled), kSlack);
        EXPECT_EQ(std::string::npos, lookup.run.program->terminal_output().find("Device"));
    }
}

TEST(NameLookup, NameThatIsNotAnsweredWithinTheLimitIsDeviceTimeout) {
    if (!PrivateResolver::available()) GTEST_SKIP() << "no private network namespace on this machine";
    for (const std::string& printer : kPrinters) {
        SCOPED_TRACE(printer);
        LookupRun lookup(printer);
        const Clock::time_point started = lookup.start_printing();
        const std::string report = print_report("Device timeout");
        EXPECT_TRUE(lookup.run.program->wait_for_text(report, kLimit + kSlack + std::chrono::seconds(5)));
        const milliseconds took = since(started);
        // The limit counts from the program's own first look at the printer,
        // which the test's clock sees a moment apart.
        EXPECT_GE(took, kLimit - milliseconds(100));
        EXPECT_LT(took, kLimit + kSlack);
        EXPECT_EQ(1, answer_key_prompt(*lookup.run.program));
        EXPECT_EQ(report, lookup.run.screen()->row_text(15));
    }
}

TEST(NameLookup, NameThatDoesNotExistIsDeviceUnavailableBeforeTheLimit) {
    if (!PrivateResolver::available()) GTEST_SKIP() << "no private network namespace on this machine";
    const std::string printers[] = {"socket://gone.test", "socket://gone.test?snmp", "ipp://gone.test/ipp/print"};
    for (const std::string& printer : printers) {
        SCOPED_TRACE(printer);
        LookupRun lookup(printer, {"gone.test"});
        const Clock::time_point started = lookup.start_printing();
        const std::string report = print_report("Device unavailable");
        EXPECT_TRUE(lookup.run.program->wait_for_text(report, kLimit + kSlack));
        EXPECT_LT(since(started), kLimit);
        EXPECT_EQ(1, answer_key_prompt(*lookup.run.program));
        EXPECT_EQ(report, lookup.run.screen()->row_text(15));
    }
}

}  // namespace
}  // namespace wendrak::test_support
