/*
 * Checks how screen text reaches the host, from single code page glyphs up to the choice of
 * display for standard output. Ptys supply terminals of a chosen size, a pipe shows the exact
 * bytes written, and /dev/null and /dev/full serve as outputs that are no terminal. The screen
 * tests attach a display before screen_start and finish with screen_end. Environment variables and
 * standard output belong to the whole process, so the former are changed under a scope guard and
 * the latter only in a forked child.
 */
#include "platform/terminal/host_display.h"

#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/screen.h"
#include "platform/terminal/cp437_glyphs.h"
#include "platform/descriptor.h"
#include "platform/terminal/redirected_display.h"

namespace wendrak {
namespace {

// Reads everything that is waiting on a non-blocking descriptor.
std::string drain(int fd) {
    // The writer may still be open, so end of file cannot be relied on: the loop ends when read
    // returns -1 for an empty descriptor. A blocking descriptor would hang here.
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// A pty pair; the test keeps the master, the display gets the slave.
struct Pty {
    Pty() {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
        // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw std::runtime_error("pty");
        slave.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
        if (!slave) throw std::runtime_error("pty slave");
    }
    // Both ends of a pty share one window size, so setting it on the master is what the slave
    // reports.
    void set_size(unsigned short rows, unsigned short columns) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        ::ioctl(master.get(), TIOCSWINSZ, &size);
    }
    Descriptor master;
    Descriptor slave;
};

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied into a string, because the setenv that follows may invalidate the pointer getenv
        // returned.
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that did not exist is removed again; setting it to an empty text would leave a
    // different environment.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Cp437Glyphs, AgreeWithTheSystemsCodePageTable) {
    // The C library's converter knows the upper half of the code page; the
    // control pictures below 20h and 7Fh are the display's own.
    iconv_t converter = ::iconv_open("UTF-32LE", "CP437");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), converter);
    // The counter is an int because an unsigned char would wrap from FFh to 0 and the loop would
    // not end.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F) continue;
        char in = static_cast<char>(byte);
        char out[4] = {};
        // iconv advances both pointers and lowers both counts, so they are set up anew for each
        // byte.
        char* in_pointer = &in;
        char* out_pointer = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        ASSERT_NE(static_cast<std::size_t>(-1), ::iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left));
        // Puts the little-endian bytes together: B0h gives 91 25 00 00, hence U+2591. The fourth
        // byte can be left out, as code points end at 10FFFFh.
        const char32_t expected = static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
                                  static_cast<unsigned char>(out[2]) << 16;
        EXPECT_EQ(static_cast<std::uint32_t>(expected), static_cast<std::uint32_t>(cp437_glyph(static_cast<unsigned char>(byte))))
            << "byte " << std::hex << byte;
    }
    ::iconv_close(converter);
}

TEST(Cp437Glyphs, EncodeAsUtf8OrAQuestionMark) {
    struct Case {
        unsigned char byte;
        std::string utf8;
        std::string ascii;
    };
    // Byte 00h is drawn as a blank in both charsets, whereas FFh, the no-break space, becomes a
    // question mark in ASCII.
    const Case cases[] = {
        {0x00, " ", " "},         {0x01, "\u263A", "?"}, {0x41, "A", "A"},
        {0xB0, "\u2591", "?"},    {0xE1, "\u00DF", "?"}, {0xFF, "\u00A0", "?"},
    };
    for (const Case& c : cases) {
        std::string utf8;
        std::string ascii;
        append_glyph(utf8, c.byte, GlyphCharset::utf8);
        append_glyph(ascii, c.byte, GlyphCharset::ascii);
        EXPECT_EQ(c.utf8, utf8);
        EXPECT_EQ(c.ascii, ascii);
    }
}

TEST(LocaleCharset, FollowsTheUsersLocale) {
    struct Case {
        const char* locale;
        GlyphCharset charset;
    };
    const Case cases[] = {
        {"C.UTF-8", GlyphCharset::utf8},
        {"C", GlyphCharset::ascii},
        {"POSIX", GlyphCharset::ascii},
        {"xx_NOWHERE.UTF-8", GlyphCharset::ascii},  // not installed: the plain C locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // LC_ALL outranks LANG and the other LC_ variables, so the user's own settings cannot sway
        // the result. The guard restores it before the next case.
        ScopedVariable all("LC_ALL", c.locale);
        EXPECT_EQ(c.charset, locale_glyph_charset());
    }
}

TEST(TerminalSize, ComesFromTheTerminalOrIs80By25) {
    Pty pty;
    pty.set_size(30, 100);
    EXPECT_EQ((DisplaySize{100, 30}), terminal_size(pty.slave.get()));
    pty.set_size(0, 0);
    EXPECT_EQ((DisplaySize{80, 25}), terminal_size(pty.slave.get())) << "a terminal that does not know its size";
    // One row too few replaces the whole size: the 40 columns are dropped as well.
    pty.set_size(1, 40);
    EXPECT_EQ((DisplaySize{80, 25}), terminal_size(pty.slave.get())) << "no room for a text window";
    const Descriptor null_device{::open("/dev/null", O_WRONLY)};
    EXPECT_EQ((DisplaySize{80, 25}), terminal_size(null_device.get()));
}

TEST(TerminalSize, IsAtMostTheLargestScreen) {
    struct Case {
        int rows;
        int columns;
        DisplaySize size;
    };
    // Rows come first in a case, columns first in a DisplaySize. Each side is capped by itself: 24
    // rows by 4000 columns gives 1000 columns and still 24 rows.
    const Case cases[] = {
        {1000, 1000, {1000, 1000}},
        {65535, 65535, {1000, 1000}},
        {1001, 80, {80, 1000}},
        {24, 4000, {1000, 24}},
        {65535, 1, {1, 1000}},
    };
    Pty pty;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.columns);
        pty.set_size(c.rows, c.columns);
        EXPECT_EQ(c.size, terminal_size(pty.slave.get()));
        // The terminal's own size is what it says, for drawing within it.
        EXPECT_EQ((DisplaySize{c.columns, c.rows}), current_terminal_size(pty.slave.get()));
    }
    EXPECT_EQ((DisplaySize{1000, 1000}), kLargestScreen);
}

TEST(RedirectedDisplay, WritesTheScreenTextToTheStream) {
    int fds[2];
    // Non-blocking for the sake of drain, which is called while the write end is still open.
    ASSERT_EQ(0, ::pipe2(fds, O_NONBLOCK));
    const Descriptor read_end{fds[0]};
    const Descriptor write_end{fds[1]};
    RedirectedDisplay display(write_end.get());
    Screen screen;
    screen.display = &display;
    screen_start(screen);
    EXPECT_FALSE(stdout_is_console(screen));
    clear_screen(screen);
    locate(screen, 1, 1, 0);
    print_line(screen, "USAGE");
    // Nothing comes before USAGE, so on a redirected stream clear_screen and locate leave no
    // bytes.
    EXPECT_EQ("USAGE\r\n", drain(read_end.get())) << "each operation reaches the stream at once";
    beep(screen);
    print_line(screen, std::string(100, 'L') + "\n\x0c");
    screen_write_direct(screen, "\r\nFile not found\r\n");
    screen_end(screen);
    // The LF inside the text has become CR LF, the form feed passes unchanged, and the 100 letters
    // are not broken at column 80.
    EXPECT_EQ("\a" + std::string(100, 'L') + "\r\n\x0c\r\n\r\nFile not found\r\n", drain(read_end.get()));
}

TEST(RedirectedDisplay, IgnoresAFailingStream) {
    // Each write to this device fails with ENOSPC, so every operation below meets an error that
    // must not surface as an exception.
    const Descriptor full{::open("/dev/full", O_WRONLY)};
    ASSERT_TRUE(full);
    RedirectedDisplay display(full.get());
    Screen screen;
    screen.display = &display;
    screen_start(screen);
    EXPECT_NO_THROW({
        print_line(screen, "NOWHERE TO GO");
        beep(screen);
        screen_write_direct(screen, "\r\nDisk full\r\n");
        screen_end(screen);
    });
}

TEST(HostDisplay, IsTheTerminalWhenStandardOutputIsOne) {
    Pty pty;
    pty.set_size(30, 100);
    struct Case {
        const char* name;
        int output;
        OutputMode mode;
        DisplaySize size;
    };
    const Descriptor null_device{::open("/dev/null", O_WRONLY)};
    const Case cases[] = {
        {"a terminal", pty.slave.get(), OutputMode::console, {100, 30}},
        {"a file", null_device.get(), OutputMode::redirected, {80, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Standard output is swapped in a child, so the test's own stays as it is.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(c.output, STDOUT_FILENO);
            // Opened only after dup2, since the choice of display depends on what standard output
            // is at that moment.
            const std::unique_ptr<Display> display = open_host_display();
            const bool as_expected = display->output_mode() == c.mode && display->size() == c.size;
            ::_exit(as_expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        // A failed EXPECT in the child would not reach this process, so the exit status carries
        // the verdict; a child killed by a signal fails too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace wendrak
