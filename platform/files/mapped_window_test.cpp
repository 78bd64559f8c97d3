// Reading a file through mapped windows of it, at their edges and when
// another program cuts the file while it is read.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/files/linux_file_system.h"
#include "platform/signals/signal_dispositions.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"

namespace wendrak {
namespace {

using test_support::in_child;
using test_support::TempDir;
using test_support::write_file;

constexpr std::size_t kWindow = 64 * 1024;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 512) % 26);
    return bytes;
}

// Reads 512 bytes at a time until the file ends or `until` bytes are read.
std::string read_on(LinuxFileSystem& host, HostHandle handle, std::string got, std::size_t until = SIZE_MAX) {
    unsigned char block[512];
    while (got.size() < until) {
        const HostResult<std::size_t> read = host.read(handle, block);
        if (!read.status.ok()) ADD_FAILURE() << "read failed";
        if (read.value == 0 || !read.status.ok()) break;
        got.append(reinterpret_cast<const char*>(block), read.value);
    }
    return got;
}

TEST(MappedWindows, ReadTheFileAcrossTheirEdgesAndItsEndInBlocks) {
    const SignalDispositions crash_caught{SignalKinds::crash};
    TempDir dir;
    const std::string content = pattern(5 * kWindow + 4096 + 77);
    write_file(dir.file("in"), content);
    LinuxFileSystem host(kWindow);
    const HostHandle handle = host.open(dir.file("in"), HostAccess::read).value;
    std::string got = read_on(host, handle, "", 512);
    // The first window is mapped: the host lends all of it.
    const auto lent = host.lend_read_ahead(handle);
    EXPECT_EQ(0, lent.start);
    EXPECT_EQ(kWindow, lent.length);
    got = read_on(host, handle, got, content.size() - 100);
    // The last of the file, less than a window and its spare page, came in a block.
    EXPECT_EQ(static_cast<std::int64_t>(5 * kWindow), host.lend_read_ahead(handle).start);
    EXPECT_EQ(4096u + 77, host.lend_read_ahead(handle).length);
    got = read_on(host, handle, got);
    EXPECT_EQ(content, got);
    EXPECT_TRUE(host.close(handle).ok());
}

TEST(MappedWindows, OnlyWhileAReadFromACutFileIsCaught) {
    // Without the crash signals' handler, or with SIGBUS blocked (the kernel
    // would end the run instead of calling it), no window is mapped: the
    // file, smaller than a block, is read in one.
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "handler installed, SIGBUS blocked" : "no handler");
        const int status = in_child([&] {
            std::optional<SignalDispositions> crash_caught;
            if (blocked) {
                crash_caught.emplace(SignalKinds::crash);
                sigset_t bus;
                sigemptyset(&bus);
                sigaddset(&bus, SIGBUS);
                sigprocmask(SIG_BLOCK, &bus, nullptr);
            }
            TempDir dir;
            write_file(dir.file("in"), pattern(4 * kWindow));
            LinuxFileSystem host(kWindow);
            const HostHandle handle = host.open(dir.file("in"), HostAccess::read).value;
            read_on(host, handle, "", 512);
            if (host.lend_read_ahead(handle).length != 4 * kWindow) return 10;
            return host.close(handle).ok() ? 0 : 11;
        });
        EXPECT_EQ(0, status);
    }
}

// Another program cuts the file while the run reads it: the pages past the
// new end are gone from the mapping, and the rest of the new last page
// holds zero bytes. The read goes on from the file as it is now, as a read
// of a file cut between two reads does.
TEST(MappedWindows, AFileCutWhileItIsReadIsReadOnAsCut) {
    // How the bytes past the cut are first met.
    enum class Met { by_reading, in_the_lent_block_past_its_page, as_zero_bytes_in_the_lent_block };
    struct Case {
        const char* label;
        std::size_t cut_to;
        Met met;
    };
    const Case cases[] = {
        {"to nothing", 0, Met::by_reading},
        {"at a page edge within the window being read", 98304, Met::by_reading},
        {"within a page of the window being read", 98304 + 100, Met::by_reading},
        {"at the window's end", 2 * kWindow, Met::by_reading},
        {"past the cut page, in the lent block", 98304, Met::in_the_lent_block_past_its_page},
        {"zero bytes in the lent block", 98304 + 100, Met::as_zero_bytes_in_the_lent_block},
    };
    constexpr std::size_t kReadBefore = 70000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string content = pattern(6 * kWindow);
        write_file(dir.file("in"), content);
        const int status = in_child([&] {
            const SignalDispositions crash_caught{SignalKinds::crash};
            LinuxFileSystem host(kWindow);
            const HostHandle handle = host.open(dir.file("in"), HostAccess::read).value;
            std::string got = read_on(host, handle, "", kReadBefore);
            const std::size_t read_before = got.size();
            if (host.lend_read_ahead(handle).length != kWindow) return 10;
            if (::truncate(dir.file("in").c_str(), static_cast<off_t>(c.cut_to)) != 0) return 11;
            const auto lent = host.lend_read_ahead(handle);
            const std::int64_t lent_end = lent.start + static_cast<std::int64_t>(lent.length);
            if (c.met == Met::in_the_lent_block_past_its_page) {
                volatile unsigned char past_the_cut = lent.bytes[lent.length - 1];
                static_cast<void>(past_the_cut);
                if (host.verify_read_ahead(handle, lent_end, ZeroBytes::none_taken)) return 12;
            }
            if (c.met == Met::as_zero_bytes_in_the_lent_block) {
                const std::size_t in_the_cut_page = c.cut_to + 10 - static_cast<std::size_t>(lent.start);
                if (lent.bytes[in_the_cut_page] != 0) return 13;
                if (!host.verify_read_ahead(handle, static_cast<std::int64_t>(c.cut_to), ZeroBytes::taken)) return 14;
                if (host.verify_read_ahead(handle, static_cast<std::int64_t>(c.cut_to) + 11, ZeroBytes::taken)) return 15;
            }
            got = read_on(host, handle, got);
            if (got != content.substr(0, std::max(read_before, c.cut_to))) return 16;
            return host.close(handle).ok() ? 0 : 17;
        });
        EXPECT_EQ(0, status);
    }
}

}  // namespace
}  // namespace wendrak
