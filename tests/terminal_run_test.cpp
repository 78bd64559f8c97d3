// The real program on a terminal: what it draws is read back through a
// terminal emulator, keys are typed on the pty, and the terminal's modes are
// checked after the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/hostile_key_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"
#include "tests/support/terminal_checks.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::test_support {
namespace {

const std::string& kUsage = kUsageText;
const std::string& kQuestion = kQuestionText;
const std::string& kPrompt = kKeyPromptText;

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

// The rows that a text written from column 1 fills on a screen of the width.
std::vector<std::string> rows_of_text(const std::string& text, int width) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(width)) {
        rows.push_back(text.substr(at, static_cast<std::size_t>(width)));
    }
    return rows;
}

// Every row of the emulated terminal, trailing blanks trimmed.
std::vector<std::string> rows_shown(const VtermScreen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) rows.push_back(screen.row_text(row));
    return rows;
}

// The model's rows as a terminal of the given size shows them: the top
// left corner, the rest of the terminal blank, trailing blanks trimmed.
std::vector<std::string> clipped(const std::vector<std::string>& model, int rows, int columns) {
    std::vector<std::string> shown(static_cast<std::size_t>(rows));
    for (std::size_t row = 0; row < shown.size() && row < model.size(); ++row) {
        shown[row] = model[row].substr(0, static_cast<std::size_t>(columns));
        shown[row].erase(shown[row].find_last_not_of(' ') + 1);
    }
    return shown;
}

// The screen of a one-line conversion at the print question, row by row.
const std::vector<std::string> kQuestionRows = {
    "WENDrak will strip the asterics form IN.TXT and insert", "a form feed and six spaces in their place.", "",
    "PROCESSING IN.TXT...", "PROCESSING COMPLETE", "", kQuestion};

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

TEST(TerminalRun, ReportEmptyRowAndKeyPromptEachStartARowAtAnyWidth) {
    struct Case {
        int columns;
        int report_row;  // below the announcement and the report's own empty row
    };
    const Case cases[] = {{20, 11}, {40, 8}, {80, 6}};
    const std::string report = "File not found in module WENDRAK  at address " +
        call_site_of_source(2, "app/conversion_pass.cpp", "open_channel(run.channels, program.input_name");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        TempDir dir;
        ProgramOptions options = missing_input(dir);
        options.columns = c.columns;
        ProgramRun run(options);
        std::vector<std::string> rows = rows_of_text(report, c.columns);
        rows.push_back("");
        for (const std::string& row : rows_of_text(kPrompt, c.columns)) rows.push_back(row);
        ASSERT_TRUE(run.wait_for_text(rows.back()));
        ASSERT_EQ(1, type_keys_until_exit(run));

        VtermScreen screen(25, c.columns);
        screen.feed(run.terminal_output());
        EXPECT_EQ("", screen.row_text(c.report_row - 1));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i], screen.row_text(c.report_row + static_cast<int>(i))) << "row " << c.report_row + i;
        }
        // The shell's prompt starts on the row below the key prompt.
        const int after = c.report_row + static_cast<int>(rows.size());
        EXPECT_EQ((TerminalCell{after, 1}), screen.cursor());
        EXPECT_EQ("", screen.row_text(after));
    }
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

TEST(TerminalRun, CrashSignalStillRestoresTheTerminal) {
    // A crash cannot unwind through the frame: the terminal is put back from
    // the signal itself, and the run still dies of the signal. So it does
    // when the caller started the run with the signals it catches blocked.
    for (const std::vector<int>& blocked : {std::vector<int>{}, kSignalsTheProgramCatches}) {
        for (const int number : {SIGSEGV, SIGBUS, SIGILL, SIGABRT}) {
            SCOPED_TRACE(testing::Message() << strsignal(number) << (blocked.empty() ? "" : ", blocked"));
            TempDir dir;
            ProgramOptions options = one_line_conversion(dir);
            options.environment.push_back(crash_signals_left_to_the_program());
            options.blocked_signals = blocked;
            ProgramRun run(options);
            ASSERT_TRUE(run.wait_for_text(kQuestion));
            ASSERT_FALSE(run.terminal_modes().c_lflag & ICANON);
            run.signal(number);
            EXPECT_EQ(128 + number, run.wait_exit());
            const auto screen_owner = screen_of(run);
            const VtermScreen& screen = *screen_owner;
            EXPECT_EQ(kQuestion, screen.row_text(7));
            expect_terminal_restored(run, screen);
        }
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
    // the signal, a stop signal's or a crash's, with the terminal's modes put
    // back. Its screen writes go to a second description of the terminal, or,
    // for a user who may not open root's terminal again, through the handle
    // itself, each write only once the terminal is ready.
    for (const bool unprivileged : {false, true}) {
        for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
            SCOPED_TRACE(testing::Message() << strsignal(number) << (unprivileged ? ", unprivileged" : ""));
            TempDir dir;
            ProgramOptions options = one_line_conversion(dir);
            options.environment.push_back(crash_signals_left_to_the_program());
            options.output = OutputTo::held_terminal;
            options.unprivileged = unprivileged;
            ProgramRun run(options);
            ASSERT_TRUE(run.wait_until_waiting());
            run.signal(number);
            EXPECT_EQ(128 + number, run.wait_exit());
            const termios modes = run.terminal_modes();
            EXPECT_TRUE(modes.c_lflag & ICANON);
            EXPECT_TRUE(modes.c_lflag & ECHO);
        }
    }
}

TEST(TerminalRun, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    TempDir dir;
    ProgramRun run(one_line_conversion(dir));
    ASSERT_TRUE(run.wait_for_text(kQuestion));
    run.signal(SIGTSTP);
    ASSERT_TRUE(run.wait_stopped());

    // While the run is stopped the shell has the terminal as it was before.
    const std::size_t stopped_at = run.terminal_output().size();
    {
        const termios modes = run.terminal_modes();
        EXPECT_TRUE(modes.c_lflag & ICANON);
        EXPECT_TRUE(modes.c_lflag & ECHO);
        EXPECT_TRUE(modes.c_lflag & ISIG);
        EXPECT_TRUE(modes.c_iflag & ICRNL);
        const auto screen = screen_of(run);
        EXPECT_TRUE(screen->cursor_visible());
        EXPECT_TRUE(screen->autowrap());
        EXPECT_EQ((ScrollRegion{1, 25}), screen->scroll_region());
    }
    // Meanwhile the user clears the screen and runs other things.
    const std::string shell = "\x1b[H\x1b[2J$ ls\r\nin.txt  out.prn\r\n$ fg\r\n";
    const auto screen_now = [&](const std::string& output) {
        auto screen = std::make_unique<VtermScreen>(25, 80);
        screen->feed(std::string_view(output).substr(0, stopped_at));
        screen->feed(shell);
        screen->feed(std::string_view(output).substr(stopped_at));
        return screen;
    };

    run.signal(SIGCONT);
    const std::vector<std::string> expected = clipped(kQuestionRows, 25, 80);
    ASSERT_TRUE(run.wait_for([&](const std::string& output) { return rows_shown(*screen_now(output)) == expected; }));
    const termios modes = run.terminal_modes();
    EXPECT_FALSE(modes.c_lflag & ICANON);
    EXPECT_FALSE(modes.c_lflag & ECHO);
    const auto screen = screen_now(run.terminal_output());
    EXPECT_FALSE(screen->cursor_visible());
    EXPECT_FALSE(screen->autowrap());
    EXPECT_EQ((ScrollRegion{1, 24}), screen->scroll_region());

    // A single key, without Enter, answers the question.
    run.send("n");
    ASSERT_EQ(0, run.wait_exit());
    EXPECT_EQ(0, run.unread_input());
    expect_terminal_restored(run, *screen_now(run.terminal_output()));
}

// The memory a run may map: far more than it needs, far less than a copy of
// every cell of the largest terminal a pty can be. A sanitizer's shadow
// memory alone takes more, so its builds run without the limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRunMemory = -1;
#else
constexpr long kRunMemory = 256L << 20;
#endif

TEST(TerminalRun, HugeTerminalGetsTheLargestScreenInItsTopLeftCorner) {
    constexpr int kLargest = 1000;
    TempDir dir;
    ProgramOptions options = one_line_conversion(dir);
    options.rows = 65535;
    options.columns = 65535;
    options.address_space_limit = kRunMemory;
    ProgramRun run(options);
    // The emulated terminal is one row and column larger than the screen, to
    // show that nothing is drawn beyond it.
    const auto screen_now = [&] {
        auto screen = std::make_unique<VtermScreen>(kLargest + 1, kLargest + 1);
        screen->feed(run.terminal_output());
        return screen;
    };
    ASSERT_TRUE(run.wait_for_text(kQuestion)) << run.wait_exit(1s);
    {
        const auto screen = screen_now();
        std::vector<std::string> rows = rows_shown(*screen);
        rows.resize(kQuestionRows.size());
        EXPECT_EQ(kQuestionRows, rows);
        // The text window is rows 1 to 999; row 1,000 is the bottom row.
        EXPECT_EQ((ScrollRegion{1, kLargest - 1}), screen->scroll_region());
    }
    run.send("n");
    ASSERT_EQ(0, run.wait_exit());
    // No cursor placement reaches beyond the screen's last row or column.
    const std::regex placement("\\x1b\\[([0-9]+);([0-9]+)H");
    const std::string& output = run.terminal_output();
    for (auto at = std::sregex_iterator(output.begin(), output.end(), placement); at != std::sregex_iterator(); ++at) {
        EXPECT_LE(std::stoi((*at)[1]), kLargest) << at->str();
        EXPECT_LE(std::stoi((*at)[2]), kLargest) << at->str();
    }
    const auto screen = screen_now();
    EXPECT_EQ("", screen->row_text(kLargest + 1));
    expect_terminal_restored(run, *screen);
}

TEST(TerminalRun, ResizeDrawsTheScreenAgainClippedToTheNewSize) {
    struct Case {
        int rows;
        int new_rows;
        int new_columns;
        std::size_t scrolled_away;  // rows the text window has scrolled off after the answer
    };
    const Case cases[] = {
        {25, 20, 40, 0},   // narrower: every row cut at the new edge
        {25, 10, 60, 0},   // the instructions run past the last row shown
        {12, 9, 80, 2},    // the text window scrolls while the bottom rows are not shown
        {25, 30, 100, 0},  // larger: the screen keeps its size in the top left corner
    };
    std::vector<std::string> answered = kQuestionRows;
    for (const char* row : {"", "Make sure your printer is on and align the paper to the top of forms.",
                            "(WENDrak will start printing on line 7.)", "", "Press any key to continue..."}) {
        answered.emplace_back(row);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows to " << c.new_rows << " x " << c.new_columns);
        TempDir dir;
        ProgramOptions options = one_line_conversion(dir);
        options.rows = c.rows;
        ProgramRun run(options);
        ASSERT_TRUE(run.wait_for_text(kQuestion));
        const std::size_t resized_at = run.terminal_output().size();
        run.resize(c.new_rows, c.new_columns);
        const auto screen_now = [&](const std::string& output) {
            auto screen = std::make_unique<VtermScreen>(c.rows, 80);
            screen->feed(std::string_view(output).substr(0, resized_at));
            screen->resize(c.new_rows, c.new_columns);
            screen->feed(std::string_view(output).substr(resized_at));
            return screen;
        };
        const auto shows = [&](const std::vector<std::string>& expected) {
            return [&, expected](const std::string& output) {
                return output.size() > resized_at && rows_shown(*screen_now(output)) == expected;
            };
        };
        EXPECT_TRUE(run.wait_for(shows(clipped(kQuestionRows, c.new_rows, c.new_columns)), 5s))
            << ::testing::PrintToString(rows_shown(*screen_now(run.terminal_output())));

        run.send("y");
        const std::vector<std::string> model(answered.begin() + static_cast<long>(c.scrolled_away), answered.end());
        EXPECT_TRUE(run.wait_for(shows(clipped(model, c.new_rows, c.new_columns)), 5s))
            << ::testing::PrintToString(rows_shown(*screen_now(run.terminal_output())));
        EXPECT_EQ(1, screen_now(run.terminal_output())->bells());
    }
}

}  // namespace
}  // namespace wendrak::test_support
