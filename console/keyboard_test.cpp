#include "console/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/fake_key_input.h"
#include "runtime/run_error.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace wendrak {
namespace {

using namespace std::string_literals;
using test_support::PtyPair;
using Clock = std::chrono::steady_clock;

// Polls as the print pass does, until a key comes or the time is up.
std::string next_key(Keyboard& keyboard, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        std::string key = poll_key(keyboard);
        if (!key.empty()) return key;
        await_key(keyboard, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    return "(no key)";
}

// The keys that come before the sentinel key "!".
std::vector<std::string> keys_before_sentinel(Keyboard& keyboard) {
    std::vector<std::string> keys;
    for (;;) {
        std::string key = next_key(keyboard);
        if (key == "!") return keys;
        if (key == "(no key)") {
            ADD_FAILURE() << "the key after it did not come";
            return keys;
        }
        keys.push_back(key);
    }
}

// The bytes that wait on the terminal now, taken without waiting.
std::string waiting_bytes(int fd) {
    std::string bytes(64, '\0');
    pollfd entry{fd, POLLIN, 0};
    const ssize_t count = poll(&entry, 1, 0) == 1 ? read(fd, bytes.data(), bytes.size()) : 0;
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    return bytes;
}

struct KeyCase {
    std::string sent;      // what the terminal sends for the key
    std::string expected;  // what poll_key gives; "" for nothing
};

const KeyCase kKeyCases[] = {
    // Character keys as one byte.
    {"y", "y"}, {"Y", "Y"}, {" ", " "}, {"\r", "\r"}, {"\t", "\t"}, {"\x03", "\x03"},
    {"\x1c", "\x1c"}, {"\x1a", "\x1a"}, {"\n", "\n"},
    {"\x7f", "\x08"}, {"\x08", "\x08"},  // Backspace, whichever byte the terminal sends
    {"\x00"s, "\0\x03"s},                // Ctrl-@, Ctrl-Space, Ctrl-2: the NUL key
    // Alt with a letter, a digit, the hyphen or the equals sign.
    {"\x1by", "\0\x15"s}, {"\x1bY", "\0\x15"s}, {"\x1bq", "\0\x10"s}, {"\x1bm", "\0\x32"s},
    {"\x1b" "1", "\0\x78"s}, {"\x1b" "9", "\0\x80"s}, {"\x1b" "0", "\0\x81"s}, {"\x1b-", "\0\x82"s},
    {"\x1b=", "\0\x83"s},
    // Cursor and editing keys, in their CSI and SS3 forms.
    {"\x1b[A", "\0H"s}, {"\x1bOA", "\0H"s}, {"\x1b[B", "\0P"s}, {"\x1b[C", "\0M"s}, {"\x1b[D", "\0K"s},
    {"\x1b[H", "\0G"s}, {"\x1bOH", "\0G"s}, {"\x1b[1~", "\0G"s}, {"\x1b[F", "\0O"s}, {"\x1b[4~", "\0O"s},
    {"\x1b[5~", "\0I"s}, {"\x1b[6~", "\0Q"s}, {"\x1b[2~", "\0R"s}, {"\x1b[3~", "\0S"s},
    {"\x1b[1;2A", "\0H"s},  // Shift leaves a cursor key as it is
    {"\x1b[Z", "\0\x0f"s},  // Shift-Tab
    {"\x1b[1;5D", "\0\x73"s}, {"\x1b[1;5C", "\0\x74"s}, {"\x1b[1;5F", "\0\x75"s}, {"\x1b[6;5~", "\0\x76"s},
    {"\x1b[1;5H", "\0\x77"s}, {"\x1b[5;5~", "\0\x84"s},
    // Function keys, alone and with Shift, Ctrl or Alt.
    {"\x1bOP", "\0\x3b"s}, {"\x1b[11~", "\0\x3b"s}, {"\x1bOS", "\0\x3e"s}, {"\x1b[15~", "\0\x3f"s},
    {"\x1b[21~", "\0\x44"s}, {"\x1b[23~", "\0\x85"s}, {"\x1b[24~", "\0\x86"s},
    {"\x1b[1;2P", "\0\x54"s}, {"\x1b[21;2~", "\0\x5d"s}, {"\x1b[1;5P", "\0\x5e"s}, {"\x1b[21;5~", "\0\x67"s},
    // F3 in its three forms; with modifiers it is byte for byte a cursor
    // position report for row 1, and is taken as the key.
    {"\x1b[R", "\0\x3d"s}, {"\x1bOR", "\0\x3d"s}, {"\x9bR", "\0\x3d"s}, {"\x1b[1;2R", "\0\x56"s},
    {"\x1b[1;5R", "\0\x60"s}, {"\x1b[1;3R", "\0\x6a"s}, {"\x1b[1;16R", ""},
    {"\x1b[1;3P", "\0\x68"s}, {"\x1b[21;3~", "\0\x71"s}, {"\x1b[23;2~", "\0\x87"s}, {"\x1b[24;2~", "\0\x88"s},
    {"\x1b[23;5~", "\0\x89"s}, {"\x1b[24;5~", "\0\x8a"s}, {"\x1b[23;3~", "\0\x8b"s}, {"\x1b[24;3~", "\0\x8c"s},
    // UTF-8 characters as their code page 437 byte.
    {"\xc3\xa9", "\x82"}, {"\xc3\xbc", "\x81"}, {"\xe2\x96\xa0", "\xfe"}, {"\xc2\xa0", "\xff"},
    {"\xe2\x98\xba", "\x01"},
    // Keys that give nothing: no code page 437 byte, the bytes that the PC
    // keeps for no key (FDh) or for its separate cursor keys (E0h, F0h), and
    // keys that the extended-key table does not hold.
    {"\xe2\x82\xac", ""}, {"\xc2\xb2", ""}, {"\xce\xb1", ""}, {"\xe2\x89\xa1", ""}, {"\xff", ""},
    {"\x1b[1;5A", ""}, {"\x1b[1;5B", ""}, {"\x1b\r", ""}, {"\x1b\x7f", ""}, {"\x1b[1;3A", ""},
    {"\x1b[25~", ""}, {"\x1b\x01", ""}, {"\x1b[1;6P", ""}, {"\x1b[E", ""},
    // A cursor position report is no key, nor is an F3 with other numbers.
    {"\x1b[5;10R", ""}, {"\x1b[24;1R", ""}, {"\x1b[2;5R", ""}, {"\x1b[1;1R", ""}, {"\x1b[1;17R", ""},
    {"\x9b" "24;80R", ""}, {"\x1b[3R", ""},
    // Reports and markers that the terminal sends of its own give nothing, and
    // the keys between them are keys.
    {"\x1b[M !!", ""}, {"\x1b[<0;10;5M", ""}, {"\x1b[I", ""}, {"\x1b[O", ""},
    {"\x1b[200~\x1b[201~", ""}, {"\x1b]11;rgb:0000/0000/0000\x1b\\", ""}, {"\x1bP1$r0m\x1b\\", ""},
    // Control strings of any length, closed by either form of the terminator.
    {"\x1b]52;c;" + std::string(1400, 'y') + "\x07", ""}, {"\x90" + std::string(5000, 'y') + "\x1b\\", ""},
    {"\x1b_" + std::string(5000, 'y') + "\x9c", ""},
    // Malformed sequences give nothing at all, never a key.
    {"\x1b[-D", ""}, {"\x1b[>B", ""}, {"\x1b[u", ""}, {"\x1b[27~", ""}, {"\x1b[27;5~", ""}, {"\x1b[~", ""},
};

class KeyboardOnPty : public ::testing::Test {
protected:
    void start(const char* term) {
        // An unset TERM (nullptr) reads as an empty one.
        input = open_key_input(pty.slave());
        keyboard_start(keyboard, *input, term != nullptr ? term : "");
    }
    void TearDown() override { keyboard_end(keyboard); }

    PtyPair pty;
    std::unique_ptr<KeyInput> input;
    Keyboard keyboard;
};

class KeyDecoding : public KeyboardOnPty, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeyDecoding, GivesTheKeyStringOfEachKey) {
    start(GetParam());
    ASSERT_TRUE(stdin_is_console(keyboard));
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        pty.type(c.sent + "!");
        const std::vector<std::string> expected =
            c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
        EXPECT_EQ(expected, keys_before_sentinel(keyboard));
    }
}

// The decoder reads the terminal's own key sequences when TERM names one,
// and decodes the common ones itself when TERM is empty or unset.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoding,
                         ::testing::Values(nullptr, "", "xterm", "xterm-256color", "screen", "vt220", "dumb"),
                         [](const auto& info) {
                             std::string name = info.param == nullptr ? "unset" : info.param;
                             if (name.empty()) name = "empty";
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST_F(KeyboardOnPty, LinuxConsoleFunctionKeys) {
    start("linux");
    pty.type("\x1b[[A!\x1b[[E!");
    EXPECT_EQ(std::vector<std::string>{"\0\x3b"s}, keys_before_sentinel(keyboard));
    EXPECT_EQ(std::vector<std::string>{"\0\x3f"s}, keys_before_sentinel(keyboard));
}

TEST_F(KeyboardOnPty, GivesNothingAtOnceWhenNoKeyWaits) {
    start("xterm");
    EXPECT_EQ("", poll_key(keyboard));
    EXPECT_EQ("", poll_key(keyboard));
    pty.type("k");
    EXPECT_EQ("k", next_key(keyboard));
    EXPECT_EQ("", poll_key(keyboard));
}

TEST_F(KeyboardOnPty, TypeAheadComesOutOneKeyPerCallInOrder) {
    start("xterm");
    pty.type("a\x1b[Ab");
    ASSERT_TRUE(pty.wait_slave_readable(5));
    EXPECT_EQ("a", poll_key(keyboard));
    EXPECT_EQ("\0H"s, poll_key(keyboard));
    EXPECT_EQ("b", poll_key(keyboard));
    EXPECT_EQ("", poll_key(keyboard));
}

TEST_F(KeyboardOnPty, ReadsTheTerminalOnlyAsFarAsTheKeysTaken) {
    start("xterm");
    pty.type("a\x1b[A\x1b[1;5Arest");
    ASSERT_TRUE(pty.wait_slave_readable(14));
    EXPECT_EQ("a", poll_key(keyboard));
    wait_one_key(keyboard);  // Up
    wait_one_key(keyboard);  // Ctrl-Up: six bytes, and no key string
    // What follows stays in the terminal's queue for its next reader.
    EXPECT_EQ("rest", waiting_bytes(pty.slave()));
}

TEST_F(KeyboardOnPty, LoneEscapeComesOnceTheDecoderStopsWaiting) {
    start("xterm");
    pty.type("\x1b");
    ASSERT_TRUE(pty.wait_slave_readable(1));
    EXPECT_EQ("", poll_key(keyboard));  // it may still begin a longer key
    EXPECT_EQ("\x1b", next_key(keyboard));
    EXPECT_EQ("", poll_key(keyboard));
}

TEST_F(KeyboardOnPty, EscEndsAnUnfinishedStringAndStartsAFreshKey) {
    start("xterm");
    // Alt-] with keys at once after it opens a string that takes them as its text.
    pty.type("\x1b]yy");
    ASSERT_TRUE(pty.wait_slave_readable(4));
    EXPECT_EQ("", poll_key(keyboard));
    pty.type("\x1b");
    EXPECT_EQ("\x1b", next_key(keyboard));
    pty.type("n");
    EXPECT_EQ("n", next_key(keyboard));
}

TEST_F(KeyboardOnPty, KeyPromptDiscardsWaitingKeysAndTakesOneWholeKey) {
    start("xterm");
    pty.type("abc\x1b");
    ASSERT_TRUE(pty.wait_slave_readable(4));
    discard_waiting_keys(keyboard);
    EXPECT_EQ("", poll_key(keyboard));
    pty.type("\x1b[1;5A");  // a key of six bytes, and one that gives no key string
    wait_one_key(keyboard);
    pty.type("z");
    EXPECT_EQ("z", next_key(keyboard));
}

TEST_F(KeyboardOnPty, TerminalInRawKeyModesForTheRunAndPutBackAtItsEnd) {
    termios before{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));
    start("xterm");
    termios during{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &during));
    EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, during.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(before.c_oflag, during.c_oflag);  // output processing is the screen's
    keyboard_end(keyboard);
    keyboard_end(keyboard);
    termios after{};
    ASSERT_EQ(0, tcgetattr(pty.slave(), &after));
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
}

TEST_F(KeyboardOnPty, HungUpTerminalEndsTheRunInOrder) {
    start("xterm");
    EXPECT_EQ("", poll_key(keyboard));
    pty.hang_up();
    try {
        next_key(keyboard);
        FAIL() << "the keys did not end";
    } catch (const RunError& stop) {
        EXPECT_EQ(StopKind::orderly_end, stop.kind);
    }
}

// The stop that polling raised, if any.
std::optional<StopKind> stop_of_poll(Keyboard& keyboard, std::string& key) {
    try {
        key = poll_key(keyboard);
    } catch (const RunError& stop) {
        return stop.kind;
    }
    return std::nullopt;
}

TEST(KeyStrings, EachBufferEntryGivesItsKeyStringAndCtrlBreakGivesWayToTheNextKey) {
    struct Case {
        const char* name;
        KeyOrigin origin;
        std::vector<KeyEntry> waiting;
        bool hung_up;
        std::vector<std::string> polls;  // what each poll gives; "(end)" for the orderly end
    };
    const Case cases[] = {
        {"character key", KeyOrigin::console, {{'y', 0x15}}, false, {"y", ""}},
        {"extended key", KeyOrigin::console, {{0, 0x48}}, false, {"\0H"s}},
        {"enhanced cursor key, E0h", KeyOrigin::console, {{0xE0, 0x48}}, false, {"\0H"s}},
        {"enhanced cursor key, F0h", KeyOrigin::console, {{0xF0, 0x4B}}, false, {"\0K"s}},
        {"NUL key", KeyOrigin::console, {{0, 0x03}}, false, {"\0\x03"s}},
        {"no key of the PC's own", KeyOrigin::console, {{0xFD, 0x10}}, false, {""}},
        {"scan code outside the table", KeyOrigin::console, {{0, 0x01}}, false, {""}},
        {"marked scan outside the table", KeyOrigin::console, {{0xE0, 0x01}}, false, {""}},
        {"key without a result", KeyOrigin::console, {{0, kUnlistedScan}}, false, {""}},
        {"Ctrl-Break, then a key", KeyOrigin::console, {{0, 0}, {'a', 0x1E}}, false, {"a", ""}},
        {"Ctrl-Break twice, alone", KeyOrigin::console, {{0, 0}, {0, 0}}, false, {"", ""}},
        {"hang-up after the waiting keys", KeyOrigin::console, {{'n', 0x31}}, true, {"n", "(end)"}},
        {"redirected bytes are keys as they are", KeyOrigin::redirected,
         {{0, 0}, {0xE0, 0}, {0xFD, 0}, {'y', 0}}, false, {"\0"s, "\xE0", "\xFD", "y", "(end)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyInput input(c.origin);
        input.hung_up = c.hung_up;
        Keyboard keyboard;
        keyboard_start(keyboard, input);
        // The console's entries wait in the keyboard buffer; redirected
        // input's bytes wait in the input.
        for (const KeyEntry& entry : c.waiting) {
            if (c.origin == KeyOrigin::console) {
                keyboard.keys.buffer.push_back(entry);
            } else {
                input.bytes.push_back(entry.character);
            }
        }
        EXPECT_EQ(c.origin == KeyOrigin::console, stdin_is_console(keyboard));
        std::vector<std::string> polls;
        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            std::string key;
            const std::optional<StopKind> stop = stop_of_poll(keyboard, key);
            EXPECT_TRUE(!stop || *stop == StopKind::orderly_end);
            polls.push_back(stop ? "(end)" : key);
        }
        EXPECT_EQ(c.polls, polls);
    }
}

TEST(KeyStrings, KeyPromptThrowsTheWaitingKeysAwayAndWaitsForOneMore) {
    FakeKeyInput input(KeyOrigin::console);
    input.bytes = {'a', 'b'};
    Keyboard keyboard;
    keyboard_start(keyboard, input);
    discard_waiting_keys(keyboard);
    EXPECT_TRUE(input.bytes.empty());
    EXPECT_EQ("", poll_key(keyboard));
    // Up, every byte of it, then z.
    input.bytes = {0x1B, '[', 'A', 'z'};
    wait_one_key(keyboard);
    EXPECT_EQ("z", poll_key(keyboard));
    keyboard_end(keyboard);
    keyboard_end(keyboard);
    EXPECT_EQ(2, input.ends);
}

TEST(RedirectedKeyboard, GivesOneByteEachCallAndEndsTheRunAtTheEndOfInput) {
    test_support::TempDir directory;
    const std::string path = directory.file("keys");
    test_support::write_file(path, "y\r\n\0\x1b[A"s);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Keyboard keyboard;
    const std::unique_ptr<KeyInput> input = open_key_input(fd);
    keyboard_start(keyboard, *input);
    EXPECT_FALSE(stdin_is_console(keyboard));
    for (const std::string& expected : {"y"s, "\r"s, "\n"s, "\0"s, "\x1b"s, "["s, "A"s}) {
        EXPECT_EQ(expected, poll_key(keyboard));
    }
    try {
        poll_key(keyboard);
        FAIL() << "the run did not end";
    } catch (const RunError& stop) {
        EXPECT_EQ(StopKind::orderly_end, stop.kind);
    }
    close(fd);
}

}  // namespace
}  // namespace wendrak
