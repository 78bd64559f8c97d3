// The real program on a terminal: what it draws is read back through a
// terminal emulator, keys are typed on the pty, and the terminal's modes are
// checked after the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/hostile_key_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::testing {
namespace {

const std::string& kUsage = kUsageText;
const std::string& kQuestion = kQuestionText;
const std::string& kPrompt = kKeyPromptText;

// The terminal as the user would find it: line editing, echo and the
// signal keys back on, the cursor shown, the whole screen scrolling.
void expect_terminal_restored(const ProgramRun& run, const VtermScreen& screen) {
    const termios modes = run.terminal_modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(modes.c_iflag & ICRNL);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_TRUE(screen.autowrap());
    EXPECT_EQ((ScrollRegion{1, screen.rows()}), screen.scroll_region());
    EXPECT_TRUE(screen.pen_is_normal());
}

// A run whose input file does not exist: it ends with an error report.
ProgramOptions missing_input(const TempDir& dir) {
    ProgramOptions options;
    options.directory = dir.path();
    options.arguments = {"missing.txt", "out.prn"};
    return options;
}

// Everything the run drew so far, on a terminal of the run's size.
std::unique_ptr<VtermScreen> screen_of(const ProgramRun& run) {
    auto screen = std::make_unique<VtermScreen>(25, 80);
    screen->feed(run.terminal_output());
    return screen;
}

TEST(TerminalRun, UsageScreenWithTheCursorHiddenUntilTheEnd) {
    TempDir dir;
    ProgramOptions options;
    options.directory = dir.path();
    ProgramRun run(options);
    ASSERT_EQ(0, run.wait_exit());

    // Replay the output byte by byte: when the usage line stands on row 1,
    // the cursor is hidden; once the run has ended it is shown again.
    VtermScreen screen(25, 80);
    bool seen = false;
    for (const char byte : run.terminal_output()) {
        screen.feed(std::string_view(&byte, 1));
        if (!seen && screen.row_text(1) == kUsage) {
            seen = true;
            EXPECT_FALSE(screen.cursor_visible());
        }
    }
    ASSERT_TRUE(seen);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ("", screen.row_text(row)) << row;
    expect_terminal_restored(run, screen);
}

TEST(TerminalRun, AnnouncementForShortAndWrappingNames) {
    struct Case {
        std::string typed;
        std::vector<std::string> rows;
    };
    const std::string deep = "abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/in.txt";  // 51 bytes
    const std::string first = "WENDrak will strip the asterics form " + std::string("ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/IN.TXT") + " and insert";
    const Case cases[] = {
        {"in.txt",
         {"WENDrak will strip the asterics form IN.TXT and insert", "a form feed and six spaces in their place.", "",
          "PROCESSING IN.TXT...", "PROCESSING COMPLETE", "", kQuestion}},
        {deep,
         {first.substr(0, 80), first.substr(80), "a form feed and six spaces in their place.", "",
          "PROCESSING ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/IN.TXT...", "PROCESSING COMPLETE", "", kQuestion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDir dir;
        std::string folder = dir.path();
        for (int i = 0; i < (c.typed == deep ? 5 : 0); ++i) {
            folder += "/abcdefgh";
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0777));
        }
        write_file(dir.file(c.typed), "Line\r\n");
        ProgramOptions options;
        options.directory = dir.path();
        options.arguments = {c.typed, "out.prn"};
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_for_text(kQuestion));
        const auto screen_owner = screen_of(run);
        const VtermScreen& screen = *screen_owner;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(c.rows[i], screen.row_text(static_cast<int>(i + 1))) << "row " << i + 1;
        }
        run.send("n");
        ASSERT_EQ(0, run.wait_exit());
        EXPECT_EQ("Line\r\n", read_file(dir.file("out.prn")));
    }
}

TEST(TerminalRun, ErrorReportThenKeyPromptThenRestoredTerminal) {
    TempDir dir;
    ProgramRun run(missing_input(dir));
    ASSERT_TRUE(run.wait_for_text(kPrompt));
    // Keys typed while the prompt appears are thrown away.
    run.send("x");
    EXPECT_EQ(-1, run.wait_exit(std::chrono::milliseconds(1500)));
    // An arrow key sends three bytes; all of them are taken, and what
    // follows the key is left for the shell.
    run.send("\x1b[Als\r");
    ASSERT_EQ(1, run.wait_exit());
    EXPECT_EQ("ls\r", run.take_unread_input(3));

    const auto screen_owner = screen_of(run);
    const VtermScreen& screen = *screen_owner;
    const std::string site =
        call_site_of_source(2, "app/conversion_pass.cpp", "open_channel(run.channels, program.input_name");
    EXPECT_EQ("PROCESSING MISSING.TXT...", screen.row_text(4));
    EXPECT_EQ("", screen.row_text(5));
    EXPECT_EQ("File not found in module WENDRAK  at address " + site, screen.row_text(6));
    EXPECT_EQ("", screen.row_text(7));
    EXPECT_EQ(kPrompt, screen.row_text(8));
    EXPECT_EQ((TerminalCell{9, 1}), screen.cursor());
    expect_terminal_restored(run, screen);
    EXPECT_FALSE(file_exists(dir.file("out.prn")));
}

TEST(TerminalRun, KeysAfterTheAnswerAreLeftForTheShell) {
    const std::string after = "echo X\r";
    // Answers of one byte and of several: a letter, Enter, Up, an accented letter, F1.
    for (const std::string answer : {"n", "\r", "\x1b[A", "\xc3\xa9", "\x1bOP"}) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        TempDir dir;
        ProgramRun run(one_line_conversion(dir));
        ASSERT_TRUE(run.wait_for_text(kQuestion));
        run.send(answer + after);  // pasted: the bytes come together
        ASSERT_EQ(0, run.wait_exit());
        EXPECT_EQ(after, run.take_unread_input(after.size()));
    }
}

TEST(TerminalRun, KeyTypedWhileWritingToTheTerminalAnswersTheQuestion) {
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0666));
    ProgramOptions options;
    options.directory = dir.path();
    options.arguments = {"fifo", "\\dev\\tty"};
    ProgramRun run(options);
    ASSERT_TRUE(run.wait_for_text("PROCESSING"));
    // The conversion waits for its input; the key is typed meanwhile.
    run.send("n");
    ASSERT_TRUE(run.wait_for([&](const std::string&) { return run.unread_input() == 1; }));
    int writer = -1;
    ASSERT_TRUE(run.wait_for([&](const std::string&) {
        writer = ::open(dir.file("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    ASSERT_EQ(6, ::write(writer, "Line\r\n", 6));
    ::close(writer);
    ASSERT_TRUE(run.wait_for_text(kQuestion));
    // Closing the output on the terminal left the key in its queue.
    ASSERT_EQ(0, run.wait_exit());
    const auto screen_owner = screen_of(run);
    expect_terminal_restored(run, *screen_owner);
}

TEST(TerminalRun, HostileBytesAtTheQuestionAreNoAnswer) {
    for (const char* term : {"xterm", ""}) {
        for (const std::string& bytes : kHostileKeyBytes) {
            SCOPED_TRACE(std::string("TERM=") + term + " " + ::testing::PrintToString(bytes.substr(0, 16)) + " of " +
                         std::to_string(bytes.size()) + " bytes");
            TempDir dir;
            ProgramOptions options = one_line_conversion(dir);
            options.environment.emplace_back("TERM", term);
            ProgramRun run(options);
            ASSERT_TRUE(run.wait_for_text(kQuestion));
            run.send(bytes);
            // An unfinished sequence takes the keys that follow it at once as
            // its own, until the decoder stops waiting for its end: N is
            // pressed until the run ends.
            int status = -1;
            for (int attempt = 0; attempt < 25 && status == -1; ++attempt) {
                run.send("n");
                status = run.wait_exit(std::chrono::milliseconds(200));
            }
            EXPECT_EQ(0, status);
            const auto screen_owner = screen_of(run);
            const VtermScreen& screen = *screen_owner;
            EXPECT_EQ(kQuestion, screen.row_text(7));
            EXPECT_EQ("", screen.row_text(8));
            EXPECT_EQ(0, screen.bells());
            expect_terminal_restored(run, screen);
        }
    }
}

TEST(TerminalRun, NoKeyPromptWhenEitherStreamIsRedirected) {
    for (const bool input_redirected : {true, false}) {
        SCOPED_TRACE(input_redirected ? "stdin redirected" : "stdout redirected");
        TempDir dir;
        ProgramOptions options;
        options.directory = dir.path();
        options.arguments = {"missing.txt", "out.prn"};
        if (input_redirected) {
            options.input = InputFrom::null_device;
        } else {
            options.output = OutputTo::capture;
        }
        ProgramRun run(options);
        ASSERT_EQ(1, run.wait_exit());
        const std::string& shown = input_redirected ? run.terminal_output() : run.captured_output();
        EXPECT_NE(std::string::npos, shown.find("File not found in module WENDRAK  at address "));
        EXPECT_EQ(std::string::npos, shown.find(kPrompt));
    }
}

TEST(TerminalRun, BreakKeysAreKeysNotSignals) {
    for (const char* key : {"\x03", "\x1c"}) {
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_for_text(kQuestion));
        run.send(key);
        // The key answers the question (not with yes): an orderly end.
        EXPECT_EQ(0, run.wait_exit());
    }
}

TEST(TerminalRun, TerminationSignalRestoresTheTerminal) {
    // On the terminal a break signal can only come from another process (the
    // break keys are keys): it ends the run as a termination signal does.
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(number);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_for_text(kQuestion));
        run.signal(number);
        EXPECT_EQ(128 + number, run.wait_exit());
        const auto screen_owner = screen_of(run);
        const VtermScreen& screen = *screen_owner;
        EXPECT_EQ(kQuestion, screen.row_text(7));
        if (number != SIGHUP) expect_terminal_restored(run, screen);
        EXPECT_EQ("Line\r\n", read_file(dir.file("out.prn")));
    }
}

TEST(TerminalRun, SignalsTheRunWasStartedIgnoringStayIgnored) {
    // As under nohup: the starter asked for hang-ups and breaks to pass by.
    TempDir dir;
    ProgramOptions options = one_line_conversion(dir);
    options.ignored_signals = {SIGHUP, SIGINT, SIGQUIT};
    ProgramRun run(options);
    ASSERT_TRUE(run.wait_for_text(kQuestion));
    for (const int number : {SIGHUP, SIGINT, SIGQUIT}) run.signal(number);
    run.send("n");
    EXPECT_EQ(0, run.wait_exit());
}

TEST(TerminalRun, TerminationSignalAtTheKeyPromptEndsTheWait) {
    TempDir dir;
    ProgramRun run(missing_input(dir));
    ASSERT_TRUE(run.wait_for_text(kPrompt));
    run.signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.wait_exit());
    const auto screen_owner = screen_of(run);
    expect_terminal_restored(run, *screen_owner);
}

TEST(TerminalRun, StopSignalWhileTheTerminalTakesNoOutput) {
    // The terminal takes no output from the start: the run still ends on
    // the signal, with the terminal's modes put back.
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.output = OutputTo::held_terminal;
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_until_waiting());
        run.signal(number);
        EXPECT_EQ(128 + number, run.wait_exit());
        const termios modes = run.terminal_modes();
        EXPECT_TRUE(modes.c_lflag & ICANON);
        EXPECT_TRUE(modes.c_lflag & ECHO);
    }
}

}  // namespace
}  // namespace wendrak::testing
