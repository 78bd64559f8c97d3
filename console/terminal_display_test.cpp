/*
 * Feeds the bytes that a TerminalDisplay writes into a terminal emulator and checks what the
 * emulated screen then shows. TerminalAndModel runs the same operations on two Screens, one over
 * the TerminalDisplay and one over an in-memory FakeDisplay, so that the two results can be
 * compared. The bytes travel through a Line, a pipe that the operations fill and that is emptied
 * into the emulator afterwards. The later tests set up a Screen and a Line by hand, for a prompt
 * already on the terminal, direct writes, a repeated end and a stop signal.
 */
#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/fake_display.h"
#include "console/screen.h"
#include "platform/terminal/cp437_glyphs.h"
#include "platform/descriptor.h"
#include "platform/signals/signal_dispositions.h"
#include "platform/signals/stop_signal.h"
#include "runtime/run_error.h"
#include "tests/support/vterm_screen.h"

namespace wendrak {
namespace {

using test_support::ScrollRegion;
using test_support::TerminalCell;
using test_support::VtermScreen;

// A pipe standing in for the terminal's line: what the display writes is
// all there once the operation returns.
class Line {
public:
    // Both ends are non-blocking. The write end stays open here, so a blocking read of the empty
    // pipe would wait for ever.
    Line() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK) != 0) throw std::runtime_error("pipe");
        read_end_.reset(fds[0]);
        write_end_.reset(fds[1]);
    }

    int write_end() const { return write_end_.get(); }
    // Empties the pipe, so each call returns only what was written since the last one. On an empty
    // pipe read gives -1, which ends the loop.
    std::string take() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_end_.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    Descriptor read_end_;
    Descriptor write_end_;
};

// The row as UTF-8 text without its trailing blanks. The length kept is in bytes, since one glyph
// may take several. A byte whose glyph is a space counts as blank, so the cells 41h 00h 42h 20h
// give "A B".
std::string glyph_row(const FakeDisplay& grid, int row) {
    std::string text;
    std::size_t kept = 0;
    for (int column = 1; column <= grid.size().width; ++column) {
        const unsigned char byte = grid.cell(row, column);
        append_glyph(text, byte, GlyphCharset::utf8);
        if (cp437_glyph(byte) != U' ') kept = text.size();
    }
    text.resize(kept);
    return text;
}

TerminalCell terminal_cell(CellPosition at) { return {at.row, at.column}; }

// The same screen operations on the terminal display, seen through a real
// terminal emulator, and on the in-memory grid that shows the model.
struct TerminalAndModel {
    // DisplaySize has the width first, the emulator takes the rows first. The grid's cursor starts
    // at the left of the bottom row, where TerminalDisplay takes the shell's prompt to be.
    explicit TerminalAndModel(DisplaySize size, GlyphCharset charset = GlyphCharset::utf8)
        : terminal(line.write_end(), size, charset),
          grid(size, OutputMode::console, {size.height, 1}),
          emulator(size.height, size.width) {
        on_terminal.display = &terminal;
        on_grid.display = &grid;
        screen_start(on_terminal);
        screen_start(on_grid);
    }

    // Calls the operations twice, so they must depend on nothing but the Screen they are given.
    // The pipe is read only after both calls, so the output of one run has to fit in it.
    void run(const std::function<void(Screen&)>& operations) {
        operations(on_terminal);
        operations(on_grid);
        emulator.feed(line.take());
    }

    // Compares rows, bells and cursor. A hidden cursor's position is not compared, only that it is
    // hidden. The grid's rows are always made as UTF-8, so this suits a terminal of that charset.
    void expect_same_screen() {
        for (int row = 1; row <= grid.size().height; ++row) {
            EXPECT_EQ(glyph_row(grid, row), emulator.row_text(row)) << "row " << row;
        }
        EXPECT_EQ(grid.bells(), emulator.bells());
        if (on_grid.state.cursor_visible) {
            EXPECT_TRUE(emulator.cursor_visible());
            EXPECT_EQ(terminal_cell(grid.cursor()), emulator.cursor());
        } else {
            EXPECT_FALSE(emulator.cursor_visible());
        }
    }

    // Members are initialised in this order: the line must come before the terminal, which is
    // given its write end.
    Line line;
    TerminalDisplay terminal;
    FakeDisplay grid;
    Screen on_terminal;
    Screen on_grid;
    VtermScreen emulator;
};

struct Script {
    const char* name;
    std::function<void(Screen&)> operations;
};

// Sends the bytes singly through screen_put_byte, without the line end of print_line. The cast
// keeps bytes from 80h up from turning negative.
void put(Screen& screen, std::string_view bytes) {
    for (const char c : bytes) screen_put_byte(screen, static_cast<unsigned char>(c));
}

// The counter is an int because an unsigned char could never reach 256. The string starts with a
// NUL, so it must be passed on with its length.
std::string every_byte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Each script runs on 80 x 25 and on 20 x 6, so edges are reached through the screen's own width
// and height, and fixed positions stay within the smaller size.
std::vector<Script> scripts() {
    return {
        {"a full row and its line end use one row",
         [](Screen& s) {
             clear_screen(s);
             print_line(s, std::string(static_cast<std::size_t>(screen_width(s)), 'A'));
             print_line(s, "NEXT");
         }},
        {"one byte more wraps", [](Screen& s) {
             clear_screen(s);
             // At 80 columns these are 81 cells: 80 on row 1 and one on row 2, which leaves row 3
             // for NEXT.
             print_line(s, std::string(static_cast<std::size_t>(screen_width(s)) + 1, 'A'));
             print_line(s, "NEXT");
         }},
        {"scrolling keeps the bottom row", [](Screen& s) {
             clear_screen(s);
             locate(s, s.state.height, 1);
             print_line(s, "BOTTOM ROW");
             // Forty lines are more than the text window holds at either size, 24 rows or 5, so it
             // has to scroll.
             for (int i = 0; i < 40; ++i) print_line(s, "line " + std::to_string(i));
         }},
        {"a wrap from the bottom row", [](Screen& s) {
             clear_screen(s);
             print_line(s, "TOP");
             // Three cells are left in the row from here, so ABC fills it and DEF has to wrap.
             locate(s, s.state.height, s.state.width - 2);
             print_line(s, "ABCDEF");
         }},
        {"0Ch blanks the text window, clear_screen everything", [](Screen& s) {
             clear_screen(s);
             print_line(s, "TOP");
             locate(s, s.state.height, 1);
             put(s, "BOTTOM");
             put(s, "\f");
             print_line(s, "AFTER FORM FEED");
             clear_screen(s);
             print_line(s, "AFTER CLEAR");
         }},
        {"every byte value through the byte rules", [](Screen& s) {
             clear_screen(s);
             locate(s, 3, 1);
             put(s, every_byte());
         }},
        {"every byte value in a screen line", [](Screen& s) {
             clear_screen(s);
             print_line(s, every_byte());
             // Without the 32 control bytes 224 are left, more than the 120 cells of the 20 x 6
             // screen.
             print_line(s, every_byte().substr(0x20));
         }},
        {"tab stops", [](Screen& s) {
             clear_screen(s);
             print_line(s, "\tA\tBB\tCCCCCCCC\tD");
             locate(s, 3, s.state.width - 1);
             put(s, "\tX");
         }},
        {"cursor moves at the edges", [](Screen& s) {
             clear_screen(s);
             // The literals are split because a hex escape takes in every hex digit after it:
             // "\x1eA" would be read as one escape, not as 1Eh and an A.
             put(s, "\x1d\x1e" "A");
             locate(s, 2, s.state.width);
             put(s, "B\x1c" "C\x1d\x1d\x1d" "D");
             locate(s, s.state.height - 1, 2);
             put(s, "\x1f" "E\x1c\x1c");
             locate(s, s.state.height, 3);
             put(s, "\x1e\x1f" "F\x0b" "G");
         }},
        {"the bell, as a byte and from beep", [](Screen& s) {
             clear_screen(s);
             print_line(s, "RING\a");
             beep(s);
         }},
        {"a shown cursor follows the output", [](Screen& s) {
             clear_screen(s);
             // The last argument shows the cursor, so expect_same_screen compares its position
             // too.
             locate(s, 3, 5, 1);
             print_line(s, "SHOWN");
             put(s, "AB");
         }},
        {"a text that fits is drawn in one piece", [](Screen& s) {
             clear_screen(s);
             locate(s, 2, 4);
             // Eight cells from column 4 end at column 11, inside the row at both widths.
             print_line(s, "fits \x80\xb0\xdb");
             print_line(s, "second");
         }},
        {"no clear_screen before the first line", [](Screen& s) {
             print_line(s, "FIRST");
             print_line(s, "SECOND");
         }},
    };
}

TEST(TerminalDisplay, ShowsWhatTheModelDraws) {
    for (const DisplaySize size : {DisplaySize{80, 25}, DisplaySize{20, 6}}) {
        for (const Script& script : scripts()) {
            SCOPED_TRACE(::testing::Message() << size.width << 'x' << size.height << ": " << script.name);
            // A fresh pair for each script, so that no modes or text carry over from the one
            // before.
            TerminalAndModel both(size);
            both.run(script.operations);
            both.expect_same_screen();
            EXPECT_FALSE(both.emulator.autowrap()) << "the model places every cell itself";
            // The region stops one row short, which keeps the bottom row still while the text
            // window scrolls. The extra parentheses keep the comma in the braces from splitting
            // the macro's arguments.
            EXPECT_EQ((ScrollRegion{1, size.height - 1}), both.emulator.scroll_region());

            // The grid's screen is ended as well, because its final cursor is the position
            // expected of the terminal below.
            screen_end(both.on_terminal);
            screen_end(both.on_grid);
            both.emulator.feed(both.line.take());
            EXPECT_TRUE(both.emulator.autowrap());
            EXPECT_EQ((ScrollRegion{1, size.height}), both.emulator.scroll_region());
            EXPECT_TRUE(both.emulator.cursor_visible());
            EXPECT_TRUE(both.emulator.pen_is_normal());
            EXPECT_EQ(terminal_cell(both.grid.cursor()), both.emulator.cursor())
                << "the cursor is left where the output ended";
        }
    }
}

TEST(TerminalDisplay, ShowsCodePage437GlyphsInTheLocalesCharset) {
    struct Case {
        unsigned char byte;
        char32_t utf8;
        char32_t ascii;
    };
    const Case cases[] = {
        {0x00, U' ', U' '},      {0x01, U'\u263A', U'?'}, {0x08, U'\u25D8', U'?'}, {0x1B, U'\u2190', U'?'},
        {0x41, U'A', U'A'},      {0x7E, U'~', U'~'},      {0x7F, U'\u2302', U'?'}, {0x80, U'\u00C7', U'?'},
        {0xB0, U'\u2591', U'?'}, {0xDB, U'\u2588', U'?'}, {0xE1, U'\u00DF', U'?'}, {0xFF, U'\u00A0', U'?'},
    };
    for (const GlyphCharset charset : {GlyphCharset::utf8, GlyphCharset::ascii}) {
        TerminalAndModel both({80, 25}, charset);
        both.run([&](Screen& s) {
            clear_screen(s);
            std::string line;
            // Appended byte by byte because the first one is 00h, which would end a C string. Case
            // i then stands in column i + 1 of row 1.
            for (const Case& c : cases) line += static_cast<char>(c.byte);
            print_line(s, line);
        });
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(::testing::Message() << "byte " << std::hex << int{cases[i].byte});
            const char32_t expected = charset == GlyphCharset::utf8 ? cases[i].utf8 : cases[i].ascii;
            EXPECT_EQ(static_cast<std::uint32_t>(expected),
                      static_cast<std::uint32_t>(both.emulator.cell(1, static_cast<int>(i) + 1)));
        }
    }
}

TEST(TerminalDisplay, TakesTheShellsPromptToBeOnTheBottomRow) {
    Line line;
    TerminalDisplay terminal(line.write_end(), {20, 6}, GlyphCharset::utf8);
    VtermScreen emulator(6, 20);
    // Written to the emulator alone: the display is not told of it. The prompt ends up on row 6
    // with "shell 1" to "shell 5" above. The first scroll leaves "shell 2" to "shell 5" and an
    // empty row 5, HELLO goes there, and its line end moves it up to row 4.
    emulator.feed("shell 1\r\nshell 2\r\nshell 3\r\nshell 4\r\nshell 5\r\n$ wendrak");
    Screen screen;
    screen.display = &terminal;
    screen_start(screen);
    print_line(screen, "HELLO");
    emulator.feed(line.take());
    // The text window made room once at the start, and the line end scrolled it again.
    const std::vector<std::string> expected = {"shell 3", "shell 4", "shell 5", "HELLO", "", "$ wendrak"};
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(expected[static_cast<std::size_t>(row - 1)], emulator.row_text(row));
}

TEST(TerminalDisplay, DirectBytesGoWhereTheModelsCursorIs) {
    // From any row the report ends up just above the bottom row's neighbour:
    // from row 3 by moving down, from rows 5 and 6 by scrolling the text window.
    for (const int start_row : {3, 5, 6}) {
        SCOPED_TRACE(::testing::Message() << "report from row " << start_row);
        Line line;
        TerminalDisplay terminal(line.write_end(), {20, 6}, GlyphCharset::utf8);
        VtermScreen emulator(6, 20);
        Screen screen;
        screen.display = &terminal;
        screen_start(screen);
        clear_screen(screen);
        locate(screen, 6, 1);
        put(screen, "BOTTOM");
        // From row 3 the line ends lead to row 4 and then to row 5. From row 5 the report is
        // written on row 5 and the second line end scrolls it up to row 4. Column 8 shows that the
        // carriage return takes effect.
        locate(screen, start_row, 8);
        // The error report: a line end, the report line, a line end.
        screen_write_direct(screen, "\r\n");
        screen_write_direct(screen, "File not found");
        screen_write_direct(screen, "\r\n");
        screen_end(screen);
        emulator.feed(line.take());
        EXPECT_EQ("File not found", emulator.row_text(4));
        EXPECT_EQ("", emulator.row_text(5));
        EXPECT_EQ("BOTTOM", emulator.row_text(6)) << "the bottom row stays";
        EXPECT_EQ(5, screen.state.row);
        EXPECT_EQ((TerminalCell{5, 1}), emulator.cursor());
    }
}

TEST(TerminalDisplay, DirectTextWiderThanTheScreenWrapsInTheModel) {
    Line line;
    TerminalDisplay terminal(line.write_end(), {20, 6}, GlyphCharset::utf8);
    VtermScreen emulator(6, 20);
    Screen screen;
    screen.display = &terminal;
    screen_start(screen);
    clear_screen(screen);
    // The text has 32 characters: 20 fill row 1 and 12 go to row 2, which leaves the model's
    // cursor at column 13.
    screen_write_direct(screen, "File not found in module WENDRAK");
    emulator.feed(line.take());
    EXPECT_EQ("File not found in mo", emulator.row_text(1));
    EXPECT_EQ("dule WENDRAK", emulator.row_text(2));
    EXPECT_EQ((CellPosition{2, 13}), (CellPosition{screen.state.row, screen.state.column}));
    EXPECT_FALSE(emulator.autowrap()) << "the model places every cell itself";
}

TEST(TerminalDisplay, EndsOnceAndOnlyAfterTakingOver) {
    Line line;
    TerminalDisplay terminal(line.write_end(), {80, 25}, GlyphCharset::utf8);
    Screen screen;
    screen.display = &terminal;
    screen_start(screen);
    screen_end(screen);
    // Starting writes nothing by itself; the terminal is taken over by the first operation that
    // draws, here clear_screen.
    EXPECT_EQ("", line.take()) << "a terminal never written to is left alone";
    clear_screen(screen);
    EXPECT_NE("", line.take());
    screen_end(screen);
    EXPECT_NE("", line.take());
    screen_end(screen);
    EXPECT_EQ("", line.take()) << "the second end writes nothing";
}

TEST(TerminalDisplay, DrivesTheTerminalWithOneModePerSequence) {
    Line line;
    TerminalDisplay terminal(line.write_end(), {80, 25}, GlyphCharset::utf8);
    Screen screen;
    screen.display = &terminal;
    screen_start(screen);
    clear_screen(screen);
    // Looks for each sequence on its own, whatever the order, so modes joined into one sequence
    // would not be found.
    const auto expect_each = [](const std::string& bytes, std::initializer_list<std::string_view> sequences) {
        for (const std::string_view sequence : sequences) {
            EXPECT_NE(std::string::npos, bytes.find(sequence)) << ::testing::PrintToString(sequence);
        }
    };
    expect_each(line.take(), {"\x1b[0m", "\x1b[?7l", "\x1b[1;24r", "\x1b[?25l", "\x1b[2J"});
    beep(screen);
    // An exact match: once the terminal is taken over, the setup is not sent again.
    EXPECT_EQ("\a", line.take());
    screen_end(screen);
    expect_each(line.take(), {"\x1b[r", "\x1b[?7h", "\x1b[0m", "\x1b[1;1H", "\x1b[?25h"});
}

TEST(TerminalDisplay, EndsCleanlyAfterAStopSignalCutAnOperationShort) {
    Line line;
    // The stop signal's settings belong to the whole process: a child of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child shares the pipe made before the fork. It leaves through _exit, so it never returns
    // into the test runner, and reports its result as the exit status.
    if (child == 0) {
        TerminalDisplay terminal(line.write_end(), {80, 25}, GlyphCharset::utf8);
        Screen screen;
        screen.display = &terminal;
        screen_start(screen);
        clear_screen(screen);
        // Must be in place before the raise, since SIGTERM would otherwise end the child by
        // default.
        const SignalDispositions signals{SignalKinds::stop};
        ::raise(SIGTERM);
        bool stopped = false;
        try {
            print_line(screen, "CUT SHORT");
        } catch (const RunError& stop) {
            stopped = stop.kind == StopKind::signal && stop.code == SIGTERM;
        }
        // The same order as in run_in_frame, which acknowledges the signal before its end sequence
        // calls screen_end.
        acknowledge_stop_signal();
        screen_end(screen);
        ::_exit(stopped ? 0 : 1);
    }
    int status = 0;
    // Waiting comes before reading: take does not block, so it could miss bytes that a running
    // child had yet to write.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write saw the stop signal";
    VtermScreen emulator(25, 80);
    emulator.feed(line.take());
    EXPECT_EQ("CUT SHORT", emulator.row_text(1)) << "what the operation had drawn is written at the end";
    EXPECT_TRUE(emulator.autowrap());
    EXPECT_EQ((ScrollRegion{1, 25}), emulator.scroll_region());
    EXPECT_TRUE(emulator.cursor_visible());
    // The line end of the interrupted print_line counts too, so the cursor is on the row below the
    // text.
    EXPECT_EQ((TerminalCell{2, 1}), emulator.cursor());
}

}  // namespace
}  // namespace wendrak
