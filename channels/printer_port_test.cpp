/*
 * Drives the printer port against real kernel devices: pty slaves, FIFOs, /dev/full, plain files
 * and missing paths. The fixture holds one port, the path it opens and its busy limit. A test
 * names a device, opens it, sends bytes one at a time and compares the outcome as a run-time error
 * number. The tests after the fixture need no device: they hand host error numbers, printer status
 * bits and setting strings straight to the functions that turn them into error codes, a path and a
 * time limit.
 */
#include "platform/printers/printer_port.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "channels/channel_failures.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace wendrak {
namespace {

using test_support::PtyPair;

// Zero is free to mean success, since the codes expected here (24, 25, 27, 57 and 68) are all
// nonzero.
constexpr ErrorCode kNoError = 0;

// The run-time error that the channels make of the operation's failure, or 0.
ErrorCode error_of(const std::function<HostStatus()>& operation) {
    const HostStatus status = operation();
    if (status.ok()) return kNoError;
    EXPECT_TRUE(status.device_failure) << "every printer failure is a device failure";
    // EXPECT_TRUE records the failure but goes on, so this return keeps an empty optional from
    // being dereferenced.
    if (!status.device_failure) return kNoError;
    return device_failure_error(*status.device_failure, status.extended);
}

// GoogleTest makes a new fixture for each test, so a changed limit or path does not carry over.
// Both are passed on by open_device and have to be set before it is called.
class PrinterPortTest : public ::testing::Test {
protected:
    void use_device(const std::string& path) { device = path; }
    HostStatus open_device() { return open_printer_port(port, device, busy_limit); }
    // Runs even when an ASSERT has ended the test early, and also after tests that closed the port
    // themselves or never got it open, so close_printer_port has to accept a closed port.
    void TearDown() override { close_printer_port(port); }
    // The status of the first byte the printer does not take.
    HostStatus send(std::string_view bytes) {
        // One byte per write makes the failing byte exact: the loop stops there and the bytes
        // behind it are not tried.
        for (const char c : bytes) {
            const HostStatus status = write_printer_byte(port, static_cast<std::uint8_t>(c));
            if (!status.ok()) return status;
        }
        return {};
    }
    // Sends far more than the device holds while the other side takes it:
    // the writes find the device full again and again and wait until bytes
    // have been taken. None is lost and no error comes.
    void expect_all_taken(const std::function<std::string(std::size_t)>& read_count) {
        // A Linux pipe holds 65536 bytes by default, so 200000 cannot go through without the
        // writer waiting.
        const std::string report(200000, 'R');
        ErrorCode code = kNoError;
        // The writer needs its own thread: on a single one, send would fill the device and wait
        // for a reader that never gets its turn.
        std::thread printing([&] { code = error_of([&] { return send(report); }); });
        const std::string received = read_count(report.size());
        // Joining comes before the checks because the thread writes code; after it the value can
        // be read without a lock.
        printing.join();
        EXPECT_EQ(kNoError, code);
        EXPECT_EQ(report.size(), received.size());
    }

    std::string device;
    // The same 30 seconds that printer_busy_limit gives for an unset setting.
    std::chrono::milliseconds busy_limit{30000};
    PrinterPort port;
};

TEST_F(PrinterPortTest, DeviceThatCannotBeOpenedIsUnavailable) {
    test_support::TempDir directory;
    test_support::write_file(directory.file("plain"), "");
    for (const std::string& path : {directory.file("missing"), directory.file("plain"), directory.path()}) {
        SCOPED_TRACE(path);
        use_device(path);
        EXPECT_EQ(68, error_of([&] { return open_device(); }));
        // The three paths share one port, so each refused opening has to leave it closed for the
        // next.
        EXPECT_FALSE(printer_port_open(port));
    }
}

TEST_F(PrinterPortTest, DeviceThatRefusesTheUserIsUnavailable) {
    PtyPair pty;  // a pty slave is the root's, mode 620
    use_device(pty.slave_path());
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 100 tells a failed switch, as when the tests do not run as root, from the expected
        // 68.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        const ErrorCode code = error_of([&] { return open_device(); });
        // _exit skips the exit handlers and buffers inherited from the test process. An exit
        // status carries 8 bits, enough for 68.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(68, WEXITSTATUS(status));
}

TEST_F(PrinterPortTest, SerialLineIsMadeRawKeepingItsFlowControlAndPutBackOnClosing) {
    PtyPair pty;
    termios before{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));
    before.c_iflag |= IXON;
    before.c_cflag |= CRTSCTS;
    before.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(0, tcsetattr(pty.slave(), TCSANOW, &before));
    // Read back because tcsetattr succeeds even if only some of the changes were made; the later
    // comparisons need what the driver really holds.
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));
    use_device(pty.slave_path());
    ASSERT_TRUE(open_device().ok());
    termios during{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &during));
    // With OPOST left on, ONLCR would turn each LF sent to the printer into CR LF.
    EXPECT_EQ(0u, during.c_oflag & OPOST);
    EXPECT_EQ(static_cast<tcflag_t>(CS8), during.c_cflag & CSIZE);
    EXPECT_NE(0u, during.c_cflag & CLOCAL);
    EXPECT_EQ(0u, during.c_lflag & ECHO);
    EXPECT_NE(0u, during.c_iflag & IXON);
    EXPECT_EQ(before.c_cflag & CRTSCTS, during.c_cflag & CRTSCTS);
    close_printer_port(port);
    termios after{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &after));
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
}

TEST_F(PrinterPortTest, FullDeviceIsOutOfPaper) {
    use_device("/dev/full");
    ASSERT_TRUE(open_device().ok());
    EXPECT_EQ(PortKind::other_device, port.kind);
    // Linux lets /dev/full be opened but fails each write with ENOSPC, which becomes 27.
    EXPECT_EQ(27, error_of([&] { return send("A"); }));
}

TEST_F(PrinterPortTest, HungUpLineIsDeviceIoErrorAfterTheBytesBeforeIt) {
    PtyPair pty;
    use_device(pty.slave_path());
    ASSERT_TRUE(open_device().ok());
    EXPECT_EQ(PortKind::terminal, port.kind);
    ASSERT_TRUE(send("AB").ok());
    // The two bytes are read before the hang-up, which shows that they arrived and that only the
    // third write fails.
    EXPECT_EQ("AB", pty.read_count(2));
    pty.hang_up();
    EXPECT_EQ(57, error_of([&] { return send("C"); }));
}

TEST_F(PrinterPortTest, HeldLineIsDeviceTimeoutOnceTheLimitPasses) {
    PtyPair pty;
    use_device(pty.slave_path());
    // Shortens the wait from 30 seconds to a fifth of a second; the held line below uses up the
    // whole limit.
    busy_limit = std::chrono::milliseconds(200);
    ASSERT_TRUE(open_device().ok());
    ASSERT_TRUE(send("A").ok());
    EXPECT_EQ("A", pty.read_count(1));
    pty.hold_output();
    EXPECT_EQ(24, error_of([&] { return send("B"); }));
}

TEST_F(PrinterPortTest, BusyPrinterIsWaitedForWhileItTakesBytes) {
    PtyPair pty;
    use_device(pty.slave_path());
    ASSERT_TRUE(open_device().ok());
    expect_all_taken([&](std::size_t count) { return pty.read_count(count, std::chrono::seconds(60)); });
}

TEST_F(PrinterPortTest, FifoTakesTheBytesWhileItsReaderIsThere) {
    test_support::TempDir directory;
    // The reader has to exist before the port is opened, since a FIFO without one is refused with
    // 68.
    test_support::FifoReader reader(directory.file("lpt1"));
    use_device(reader.path());
    ASSERT_TRUE(open_device().ok());
    expect_all_taken([&](std::size_t count) { return reader.read_count(count, std::chrono::seconds(60)); });
    reader.close();
    // As in a run, whose start-up ignores SIGPIPE: the write fails instead.
    const sighandler_t before = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(57, error_of([&] { return send("C"); }));
    // The signal disposition belongs to the whole process, so it is put back for the tests that
    // follow.
    signal(SIGPIPE, before);
}

TEST_F(PrinterPortTest, FifoWithoutReaderIsUnavailable) {
    test_support::TempDir directory;
    const std::string path = directory.file("lpt1");
    test_support::FifoReader(path).close();
    use_device(path);
    // A non-blocking open for writing fails with ENXIO when a FIFO has no reader, while a blocking
    // one would wait for a reader to come.
    EXPECT_EQ(68, error_of([&] { return open_device(); }));
    EXPECT_FALSE(printer_port_open(port));
}

TEST(PrinterCondition, TurnsTheHostsReportIntoTheRunTimeErrorOfItsDeviceFailure) {
    constexpr int kReady = LP_PSELECD | LP_PERRORP;  // on-line, no error line
    struct Case {
        int host_error;
        PortKind kind;
        std::optional<int> status;
        ErrorCode code;
    };
    const Case cases[] = {
        {ENOSPC, PortKind::printer_port, std::nullopt, 27},
        {ENOSPC, PortKind::other_device, std::nullopt, 27},
        {EIO, PortKind::printer_port, kReady | LP_POUTPA, 27},
        {EIO, PortKind::printer_port, LP_PERRORP, 24},             // off-line
        {EIO, PortKind::printer_port, LP_PSELECD, 25},             // error line active
        {EIO, PortKind::printer_port, kReady, 25},
        {EIO, PortKind::printer_port, std::nullopt, 25},           // no status to be had
        {EIO, PortKind::terminal, std::nullopt, 57},
        {EPIPE, PortKind::fifo, std::nullopt, 57},                 // the reader has left
        {ENODEV, PortKind::printer_port, std::nullopt, 68},
        {ENXIO, PortKind::terminal, std::nullopt, 68},
        {EPERM, PortKind::printer_port, std::nullopt, 57},
        {EFAULT, PortKind::terminal, std::nullopt, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "errno " << c.host_error << " status " << c.status.value_or(-1));
        EXPECT_EQ(c.code, device_failure_error(port_failure(c.host_error, c.kind, c.status), 0));
    }
}

TEST(PrinterSettings, DeviceFromTheSetting) {
    EXPECT_EQ("/dev/lp0", printer_device_path(std::nullopt));
    EXPECT_EQ("/dev/lp0", printer_device_path(""));
    EXPECT_EQ("/dev/usb/lp0", printer_device_path("/dev/usb/lp0"));
}

TEST(PrinterSettings, BusyLimitIsANumberOfSecondsUpToADay) {
    // Cannot be mistaken for an accepted limit, as the smallest of those is 0.
    constexpr long kRefused = -1;  // "Device unavailable" when the printer is first used
    const std::string zeros(400, '0');
    const std::string huge = "1" + zeros;
    const std::string huge_fraction = "1" + zeros + ".5";
    const std::string tiny = "0." + zeros + "1";
    const std::string padded = zeros + "5";
    struct Case {
        // Points into the strings above, which therefore have to outlive the table; nullptr keeps
        // an unset variable apart from an empty one.
        const char* setting;
        long milliseconds;
    };
    // Accepted are digits with at most one point, so "7." and ".5" pass but "." does not. A value
    // above the cap is refused, not cut down to it: 86400 gives 86400000 ms, 86400.5 gives
    // nothing.
    const Case cases[] = {
        {nullptr, 30000}, {"", 30000},    // unset or empty: the default
        {"5", 5000},      {"0.25", 250},  {"0", 0},          {"7.", 7000},   {".5", 500},
        {" 2 ", 2000},    {"\t1.5\t", 1500}, {"3 ", 3000},     // blanks around the number
        {"86400", 86400000},              // the cap, a day
        {"86400.5", kRefused}, {"90000", kRefused}, {"-1", kRefused}, {"abc", kRefused}, {"soon", kRefused},
        {"nan", kRefused},     {"inf", kRefused},   {"1e3", kRefused}, {"0x10", kRefused}, {"+5", kRefused},
        {"5s", kRefused},      {"1 2", kRefused},   {"1.2.3", kRefused}, {".", kRefused},  {" ", kRefused},
        {"5\n", kRefused},
        // More digits than a double holds: refused above the cap, nothing
        // below a millisecond.
        {huge.c_str(), kRefused}, {huge_fraction.c_str(), kRefused}, {tiny.c_str(), 0}, {padded.c_str(), 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.setting == nullptr ? "(unset)" : c.setting));
        // Building a std::string from a null pointer is undefined, so the unset case is turned
        // into nullopt first.
        const std::optional<std::string> setting =
            c.setting != nullptr ? std::optional<std::string>(c.setting) : std::nullopt;
        const std::optional<std::chrono::milliseconds> limit = printer_busy_limit(setting);
        EXPECT_EQ(c.milliseconds, limit ? static_cast<long>(limit->count()) : kRefused);
    }
}

}  // namespace
}  // namespace wendrak
