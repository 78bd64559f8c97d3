/*
 * Drives the Linux file services through their public calls, against real files in a temporary
 * directory, a pseudo-terminal and device nodes. Most tests open a handle, move or transfer
 * through it, close it, and then compare what the host file holds with what the handle reported.
 * Because writes may be held in memory, the content of a written file is compared after the close.
 * Steps that change the process itself, such as its user, its file size limit or its working
 * directory, run in a child, so that later tests don't inherit them.
 */
#include "platform/files/linux_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/files/host_error_codes.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/writer_threads.h"

namespace wendrak {
namespace {

using test_support::in_child;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Drops root, so that file permissions apply.
void become_nobody() {
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Neither change can be undone, so this belongs in a child. If either is refused, the child
    // ends at once with 99, which differs from the 0 and 1 its test returns.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 512 term shifts the letters from one 512-byte step to the next, so a step served
    // twice or skipped shows up in a comparison. Byte 0 is 'a', and byte 512 gives (3584 + 1) % 26
    // = 23, an 'x'.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 512) % 26);
    return bytes;
}

// Appends what arrived to the string, so repeated calls gather a whole file. The count returned is
// below the one asked for at the end of the file, and 0 once nothing is left; both still count as
// success.
std::size_t read_some(LinuxFileSystem& host, HostHandle handle, std::string& into, std::size_t count) {
    std::vector<unsigned char> block(count);
    const HostResult<std::size_t> got = host.read(handle, block);
    EXPECT_TRUE(got.status.ok());
    into.append(reinterpret_cast<const char*>(block.data()), got.value);
    return got.value;
}

// Not for an empty string: a write of no bytes cuts the file at the position, so a test that wants
// that calls write itself.
std::size_t write_some(LinuxFileSystem& host, HostHandle handle, std::string_view bytes) {
    const HostResult<std::size_t> put =
        host.write(handle, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(put.status.ok());
    return put.value;
}

TEST(LinuxFileSystem, ReadsIn512ByteStepsAcrossItsOwnBlocks) {
    TempDir dir;
    // 1331277 bytes: 2600 full steps of 512 and a last one of 77.
    const std::string content = pattern(1300 * 1024 + 77);
    write_file(dir.file("in"), content);
    LinuxFileSystem host;
    const HostResult<HostHandle> opened = host.open(dir.file("in"), HostAccess::read);
    ASSERT_TRUE(opened.status.ok());
    std::string got;
    // The short read of 77 bytes ends the loop, after its bytes have been appended.
    while (read_some(host, opened.value, got, 512) == 512) {
    }
    EXPECT_EQ(content, got);
    // At the end a further read succeeds with 0 bytes and leaves the gathered string as it is.
    EXPECT_EQ(0u, read_some(host, opened.value, got, 512));
    // Moving back serves the same bytes again.
    EXPECT_EQ(1000, host.seek(opened.value, 1000, SeekOrigin::start).value);
    // Position 1000 lies 488 bytes into the second 512-byte step, so the read starts off a step's
    // edge and crosses the next one.
    std::string again;
    read_some(host, opened.value, again, 512);
    EXPECT_EQ(content.substr(1000, 512), again);
    EXPECT_EQ(static_cast<std::int64_t>(content.size()), host.seek(opened.value, 0, SeekOrigin::end).value);
    EXPECT_TRUE(host.close(opened.value).ok());
}

TEST(LinuxFileSystem, WritesBehindButMeasuresAndReadsWhatWasWritten) {
    TempDir dir;
    write_file(dir.file("out"), "0123456789");
    LinuxFileSystem host;
    const HostHandle handle = host.open(dir.file("out"), HostAccess::read_write).value;
    EXPECT_EQ(4, host.seek(handle, 4, SeekOrigin::start).value);
    write_some(host, handle, "ab");
    // The position counts the two bytes just written, whether or not they have reached the host
    // file.
    EXPECT_EQ(6, host.seek(handle, 0, SeekOrigin::current).value);
    // Still 10, since "ab" replaced bytes 4 and 5 inside the file. The seek also leaves the
    // position at the end, where the large write below begins.
    EXPECT_EQ(10, host.seek(handle, 0, SeekOrigin::end).value);
    const std::string big = pattern(200 * 1024);
    for (std::size_t at = 0; at < big.size(); at += 512) write_some(host, handle, big.substr(at, 512));
    // 400 writes of 512 bytes after the first 10 make 204810.
    EXPECT_EQ(static_cast<std::int64_t>(10 + big.size()), host.seek(handle, 0, SeekOrigin::end).value);
    ASSERT_TRUE(host.seek(handle, 2, SeekOrigin::start).status.ok());
    std::string read_back;
    read_some(host, handle, read_back, 6);
    // Old bytes and written ones come back joined: the file now begins "0123ab6789", and six bytes
    // from position 2 are "23ab67".
    EXPECT_EQ("23ab67", read_back);
    // A write of no bytes cuts the file at the position.
    ASSERT_TRUE(host.seek(handle, 5, SeekOrigin::start).status.ok());
    EXPECT_TRUE(host.write(handle, {}).status.ok());
    EXPECT_TRUE(host.close(handle).ok());
    // The cut at 5 drops the 'b' along with everything after it.
    EXPECT_EQ("0123a", read_file(dir.file("out")));
}

TEST(LinuxFileSystem, AFileSizeLimitCutsTheWriteShortAndKeepsWhatFits) {
    TempDir dir;
    const std::string path = dir.file("limited");
    // The limit holds for a whole process and, once lowered, would hamper later tests. The signal
    // is ignored because going over the limit would otherwise kill the child; ignored, it leaves
    // the write to fail with an error.
    const int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10000, 10000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        LinuxFileSystem host;
        const HostHandle handle = host.create(path).value;
        const std::string block(512, 'z');
        // 51200 bytes are offered against a limit of 10000, which falls 272 bytes into the
        // twentieth block, so a block has to be cut, not just refused.
        for (int i = 0; i < 100; ++i) {
            const HostResult<std::size_t> put =
                host.write(handle, std::span(reinterpret_cast<const unsigned char*>(block.data()), block.size()));
            // The shortage may show at a write or not until the close, depending on when held
            // bytes go out. Either counts as a pass; 2 means a write failed for another reason, 3
            // that the close reported no shortage.
            if (!put.status.ok()) return put.status.short_write ? 0 : 2;
        }
        // Held bytes meet the limit when they are written out at the close.
        return host.close(handle).short_write ? 0 : 3;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ(std::string(10000, 'z'), read_file(path));
}

// Full blocks go out aligned to the file's pages, the first from the
// output's old length to a page edge: until the close the file's length is
// its old one or a page edge (a writer thread may be writing a block), and
// at the close it holds every byte written, with or without the thread.
TEST(LinuxFileSystem, WritesFullBlocksOnPageEdgesAndAllAtTheClose) {
    for (const LinuxFileSystem::WriterThread writer : test_support::kWriterThreads) {
        // The old lengths put the first write on a page edge, just after one, and three bytes into
        // the second page. From 4099, the first block has to bring the length to an edge such as
        // 8192.
        for (const std::string& before : {std::string(), std::string("Old\r\n"), std::string(4099, 'o')}) {
            SCOPED_TRACE(test_support::writer_label(writer) + ", " + std::to_string(before.size()) + " bytes before");
            TempDir dir;
            const std::string path = dir.file("out");
            write_file(path, before);
            LinuxFileSystem host(LinuxFileSystem::kMappedWindow, writer);
            const HostHandle handle = host.open(path, HostAccess::write).value;
            ASSERT_TRUE(host.seek(handle, 0, SeekOrigin::end).status.ok());
            // 1400 full steps and one of 300 bytes, so the last part ends off a page edge and is
            // left for the close.
            const std::string written = pattern(700 * 1024 + 300);
            for (std::size_t at = 0; at < written.size(); at += 512) {
                write_some(host, handle, std::string_view(written).substr(at, 512));
                // Asked of the host by path, not through the handle, so it shows what has really
                // gone out and not what is still held.
                const std::uintmax_t length = std::filesystem::file_size(path);
                // Until the first block goes out, the length is the old one, and 5 and 4099 are no
                // page edges themselves.
                if (length != before.size()) {
                    EXPECT_EQ(0u, length % 4096) << length;
                }
            }
            EXPECT_TRUE(host.close(handle).ok());
            EXPECT_EQ(before + written, read_file(path));
        }
    }
}

TEST(LinuxFileSystem, AFullDeviceCutsTheWriteShort) {
    LinuxFileSystem host;
    // The kernel answers every write to this device with "no space left".
    const HostResult<HostHandle> opened = host.open("/dev/full", HostAccess::write);
    ASSERT_TRUE(opened.status.ok());
    EXPECT_TRUE(host.device_info(opened.value).value.character_device);
    const unsigned char byte = 'x';
    // For a device the failure has to come back from the write itself, with a count of 0; the
    // close afterwards then succeeds.
    const HostResult<std::size_t> put = host.write(opened.value, std::span(&byte, 1));
    EXPECT_TRUE(put.status.short_write);
    EXPECT_EQ(0u, put.value);
    EXPECT_TRUE(host.close(opened.value).ok());
}

TEST(LinuxFileSystem, OpenFailuresCarryTheirDosCodes) {
    TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file("secret"), "x");
    ::chmod(dir.file("secret").c_str(), 0600);
    ::mkdir(dir.file("locked").c_str(), 0500);
    LinuxFileSystem host;
    // Linux reports the same error for a missing file and a missing directory on the way to it,
    // while DOS has a code for each. The third case passes through a regular file as if it were a
    // directory.
    EXPECT_EQ(dos::file_not_found, host.open(dir.file("missing"), HostAccess::read).status.code);
    EXPECT_EQ(dos::path_not_found, host.open(dir.file("nodir/missing"), HostAccess::read).status.code);
    EXPECT_EQ(dos::path_not_found, host.open(dir.file("secret/x"), HostAccess::read).status.code);
    // Linux itself lets a directory be opened for reading, so this refusal can't be left to the
    // host's open.
    EXPECT_EQ(dos::access_denied, host.open(dir.file("sub"), HostAccess::read).status.code);
    EXPECT_EQ(dos::access_denied, host.open(dir.file("sub"), HostAccess::read_write).status.code);
    EXPECT_EQ(dos::access_denied, host.create(dir.file("sub")).status.code);
    // As a user whom the permissions keep out.
    EXPECT_EQ(0, in_child([&] {
        become_nobody();
        LinuxFileSystem unprivileged;
        const bool read_denied = unprivileged.open(dir.file("secret"), HostAccess::read).status.code == dos::access_denied;
        // The directory mode 0500 lets nobody but root add a name. Both the plain and the extended
        // code are checked here, since they can differ, as they do for a sharing violation.
        const HostStatus create = unprivileged.create(dir.file("locked/new")).status;
        return read_denied && create.code == dos::access_denied && create.extended == dos::access_denied ? 0 : 1;
    }));
}

TEST(LinuxFileSystem, OpensOfOneFileShareItOnlyForReading) {
    struct Case {
        HostAccess held;
        HostAccess asked;
        bool shared;
    };
    // Each row is the access already held, the access then asked for, and whether both may stand
    // together.
    const Case cases[] = {
        {HostAccess::read, HostAccess::read, true},
        {HostAccess::read, HostAccess::read_write, false},
        {HostAccess::read, HostAccess::write, false},
        {HostAccess::write, HostAccess::read, false},
        {HostAccess::read_write, HostAccess::read_write, false},
    };
    TempDir dir;
    write_file(dir.file("shared"), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.held) << " then " << static_cast<int>(c.asked));
        LinuxFileSystem host;
        const HostResult<HostHandle> first = host.open(dir.file("shared"), c.held);
        ASSERT_TRUE(first.status.ok());
        const HostResult<HostHandle> second = host.open(dir.file("shared"), c.asked);
        EXPECT_EQ(c.shared, second.status.ok());
        if (!c.shared) {
            EXPECT_EQ(dos::access_denied, second.status.code);
            // A sharing conflict shows plain access denied as its code; the extended code is what
            // tells it from a refusal by permissions.
            EXPECT_EQ(dos::sharing_violation, second.status.extended);
        }
        // Closing gives the file free again.
        EXPECT_TRUE(host.close(first.value).ok());
        if (second.status.ok()) {
            EXPECT_TRUE(host.close(second.value).ok());
        }
        // The same access that was refused above now succeeds, which shows that the held handle
        // was the reason and that the refused open left nothing behind.
        const HostResult<HostHandle> again = host.open(dir.file("shared"), c.asked);
        EXPECT_TRUE(again.status.ok());
        EXPECT_TRUE(host.close(again.value).ok());
    }
    // A device is no file to share: it takes every open.
    LinuxFileSystem host;
    const HostHandle null_device = host.open("/dev/null", HostAccess::write).value;
    EXPECT_TRUE(host.open("/dev/null", HostAccess::write).status.ok());
    EXPECT_TRUE(host.close(null_device).ok());
}

TEST(LinuxFileSystem, CreateKeepsAFileMadeMeanwhile) {
    TempDir dir;
    write_file(dir.file("made"), "written by another run");
    LinuxFileSystem host;
    // Creating over an existing name succeeds without emptying the file; nothing is written here,
    // so its old bytes must survive the close.
    const HostResult<HostHandle> created = host.create(dir.file("made"));
    ASSERT_TRUE(created.status.ok());
    EXPECT_TRUE(host.close(created.value).ok());
    EXPECT_EQ("written by another run", read_file(dir.file("made")));
}

TEST(LinuxFileSystem, ATerminalIsMadeRawAndPutBackAtClose) {
    test_support::PtyPair pty;
    // Keys typed before the terminal is opened as a device stay typed ahead
    // (a whole line, since the terminal still edits lines then).
    pty.type("j\n");
    ASSERT_TRUE(pty.wait_slave_readable(2));
    // Taking the echo out now also leaves the later read with nothing but what the channel wrote.
    ASSERT_EQ("j\r\n", pty.read_count(3));  // the terminal's echo of them
    LinuxFileSystem host;
    const HostHandle handle = host.open(pty.slave_path(), HostAccess::read_write).value;
    EXPECT_TRUE(host.device_info(handle).value.character_device);
    // The switch to raw must not discard pending input, or the typed line would be missing from
    // the count at the end.
    ASSERT_TRUE(host.set_raw(handle).ok());
    termios modes{};
    ::tcgetattr(pty.slave(), &modes);
    // Line editing and echo are off, and so is output processing, which would turn "\n" into
    // "\r\n".
    EXPECT_EQ(0u, modes.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(0u, modes.c_oflag & OPOST);
    const unsigned char line[] = {'A', '\n'};
    EXPECT_EQ(2u, host.write(handle, line).value);
    EXPECT_EQ("A\n", pty.read_count(2));  // no CR added on the way
    // A key typed on the terminal meanwhile is no concern of the channel:
    // it stays there for whoever reads the keyboard.
    pty.type("k");
    ASSERT_TRUE(pty.wait_slave_readable(3));
    EXPECT_TRUE(host.close(handle).ok());
    ::tcgetattr(pty.slave(), &modes);
    EXPECT_NE(0u, modes.c_lflag & ICANON);
    int waiting = 0;
    ::ioctl(pty.slave(), FIONREAD, &waiting);
    // 'j', the line feed and 'k': neither the switch to raw, the write nor the close took or
    // flushed them.
    EXPECT_EQ(3, waiting);
}

TEST(LinuxFileSystem, DriveCIsTheRootAndItsDirectoryTheWorkingOne) {
    TempDir dir;
    ::mkdir(dir.file("Mixed.Case").c_str(), 0755);
    EXPECT_EQ(0, in_child([&] {
        if (::chdir(dir.file("Mixed.Case").c_str()) != 0) return 2;
        LinuxFileSystem host;
        // The directory as the host spells it: only the full path is upper case.
        std::string expected = dir.file("Mixed.Case").substr(1);
        // DOS form without drive or leading separator: /tmp/x/Mixed.Case is expected as
        // tmp\x\Mixed.Case.
        for (char& c : expected) c = c == '/' ? '\\' : c;
        const bool drive = host.current_drive() == 'C' && host.drive_root('C') == "/" && !host.drive_root('D');
        const bool directory = host.current_directory('C').value == expected;
        const bool other = host.current_directory('Q').status.code == dos::invalid_drive;
        return drive && directory && other ? 0 : 1;
    }));
}

TEST(LinuxFileSystem, SerialPortsFromTheSettings) {
    struct Case {
        std::optional<std::string> com1, com2;
        std::string port1, port2;
    };
    // The two ports are set independently: naming one leaves the other at its default.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/dev/ttyS0", "/dev/ttyS1"},
        {"", "", "/dev/ttyS0", "/dev/ttyS1"},  // empty: as unset
        {"/dev/ttyUSB0", std::nullopt, "/dev/ttyUSB0", "/dev/ttyS1"},
        {std::nullopt, "/tmp/line", "/dev/ttyS0", "/tmp/line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port1 + " " + c.port2);
        HostSettings settings;
        settings.com1 = c.com1;
        settings.com2 = c.com2;
        LinuxFileSystem host(settings);
        // Just the path is asked for, so the named devices need not exist on the machine running
        // the test.
        EXPECT_EQ(c.port1, host.serial_port_path(1));
        EXPECT_EQ(c.port2, host.serial_port_path(2));
    }
}

}  // namespace
}  // namespace wendrak
