#include <gtest/gtest.h>

#include <new>

#include "channels/line_output.h"
#include "frame/run.h"
#include "platform/terminal/fake_display.h"
#include "platform/files/fake_file_system.h"
#include "platform/signals/signal_dispositions.h"

namespace wendrak {
namespace {

// A run whose standard output is an in-memory stream, where the report's
// bytes can be read back, on an in-memory host; keys come from nowhere, so
// no key prompt waits.
struct FrameFixture {
    SignalDispositions signals{SignalKinds::fault};
    FakeDisplay display{DisplaySize{80, 25}, OutputMode::redirected, CellPosition{1, 1}};
    FakeFileSystem files;
    Run run;
    FrameFixture() {
        run.screen.display = &display;
        screen_start(run.screen);
        run.channels.file_system = &files;
        run.signals = &signals;
    }
};

struct BodyCase {
    const char* name;
    void (*body)(wendrak::Run&);
    int status;
    std::string output;  // what standard output received, with the site as SITE
};

volatile int g_zero = 0;

void raise_at_known_site(ErrorCode code) {
    ProgramCall call{std::source_location::current()};
    raise_error(code);
}

TEST(RunFrame, EveryStopEndsWithItsReportAndExitStatus) {
    const std::string report_tail = " in module WENDRAK  at address ";
    const BodyCase cases[] = {
        {"returns", [](wendrak::Run&) {}, 0, ""},
        {"end_program", [](wendrak::Run&) { end_program(); }, 0, ""},
        {"file not found", [](wendrak::Run&) { raise_at_known_site(53); }, 1, "\r\nFile not found" + report_tail + "SITE\r\n"},
        {"code without text", [](wendrak::Run&) { raise_at_known_site(60); }, 1, "\r\nUnprintable error" + report_tail + "SITE\r\n"},
        {"out of stack space", [](wendrak::Run&) { raise_at_known_site(0x9007); }, 1, "\r\nOut of stack space" + report_tail + "SITE\r\n"},
        {"start-up error", [](wendrak::Run&) { throw RunError{StopKind::startup_error, 0x9800, {}}; }, 1,
         "\r\nRequires DOS 2.10 or later\r\n"},
        {"fatal stop", [](wendrak::Run&) { fatal_stop(0); }, 255, "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
        {"no memory", [](wendrak::Run&) { throw std::bad_alloc(); }, 1, "\r\nOut of string space" + report_tail},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture fixture;
        EXPECT_EQ(c.status, run_in_frame(fixture.run, c.body));
        std::string expected = c.output;
        const std::size_t site = expected.find("SITE");
        const std::string& output = fixture.display.output();
        if (site != std::string::npos) {
            // The site is where the body called: segment 0000 for a test file.
            ASSERT_GE(output.size(), site + 9);
            EXPECT_EQ("0000:", output.substr(site, 5));
            expected.replace(site, 4, output.substr(site, 9));
        }
        if (std::string_view(c.name) == "no memory") {
            EXPECT_EQ(expected, output.substr(0, expected.size()));
        } else {
            EXPECT_EQ(expected, output);
        }
    }
}

// The processor's own divide error, not the sanitizer's report of it.
__attribute__((no_sanitize("integer-divide-by-zero"))) void divide_by_zero(wendrak::Run&) {
    ProgramCall call{std::source_location::current()};
    volatile int quotient = 100 / g_zero;
    (void)quotient;
}

TEST(RunFrame, DivideErrorIsDivisionByZero) {
    FrameFixture fixture;
    EXPECT_EQ(1, run_in_frame(fixture.run, divide_by_zero));
    EXPECT_EQ(0, fixture.display.output().find("\r\nDivision by zero in module WENDRAK  at address 0000:"));
    // A second run in the same process traps again.
    FrameFixture again;
    EXPECT_EQ(1, run_in_frame(again.run, divide_by_zero));
}

TEST(RunFrame, ErrorWhileClosingIsReportedAfterTheFirst) {
    FrameFixture fixture;
    fixture.files.limit_space(3);
    const int status = run_in_frame(fixture.run, [](wendrak::Run& run) {
        open_channel(run.channels, "OUT.TXT", 2, -1, 8);
        print_line(run.channels, 2, "hello");
        raise_at_known_site(53);
    });
    EXPECT_EQ(1, status);
    const std::string& output = fixture.display.output();
    const std::size_t first = output.find("\r\nFile not found in module WENDRAK ");
    const std::size_t second = output.find("\r\nDisk full in module WENDRAK ");
    EXPECT_EQ(0u, first);
    EXPECT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
    // The bytes that fitted stay in the file; the channel is given up.
    EXPECT_EQ("hel", fixture.files.content("/out.txt"));
    EXPECT_EQ(0u, fixture.files.open_handles());
}

}  // namespace
}  // namespace wendrak
