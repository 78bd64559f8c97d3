/*
 * Drives the public screen functions against an in-memory FakeDisplay and checks two things side
 * by side: the cursor the model holds and what reached the display. Console tests compare grid
 * rows, while redirected tests compare the byte stream and its column. Table-driven tests build a
 * new screen for every case, so no cursor, scroll or takeover state leaks between cases. Many
 * first call clear_screen, which also performs the takeover, so that the bytes under test start
 * from a known grid.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/fake_display.h"
#include "runtime/run_error.h"
#include "tests/support/bounded_call.h"

namespace wendrak {
namespace {

// A screen model drawing on an in-memory grid.
struct GridScreen {
    // The default start of {1, 1} lies inside the text window, so no scroll is owed unless a test
    // asks for one.
    explicit GridScreen(DisplaySize size = {80, 25}, OutputMode mode = OutputMode::console,
                        CellPosition start = {1, 1})
        : grid(size, mode, start) {
        // Has to come before screen_start, which reads the size, mode and cursor through this
        // pointer. It points into this same object, so a GridScreen must stay where it was built.
        screen.display = &grid;
        screen_start(screen);
    }
    // The model's cursor, not the display's: its column can be W+1 while a wrap is pending, and
    // redirected bytes do not move it.
    CellPosition cursor() const { return {screen.state.row, screen.state.column}; }
    // Every byte is a screen operation of its own, so this takes the byte-by-byte path and never
    // the one-piece drawing that print_line can use.
    void put(std::string_view bytes) {
        for (const char c : bytes) screen_put_byte(screen, static_cast<unsigned char>(c));
    }
    void move_to(int row, int column) { locate(screen, row, column); }

    FakeDisplay grid;
    Screen screen;
};

// Rows come back without their trailing blanks, so "NEXT" matches a whole 80-column row. Tests
// that care about blanks at the row end use row_bytes instead.
std::vector<std::string> rows_of(const FakeDisplay& grid) {
    std::vector<std::string> rows;
    for (int row = 1; row <= grid.size().height; ++row) rows.push_back(grid.row_text(row));
    return rows;
}

// The 80th byte leaves the cursor at column 81 without moving down. A line end there advances
// once, to row 2, so no empty row appears; an 81st byte advances first and is then drawn at row 2,
// column 1.
TEST(ScreenLine, WrapsAtThePendingColumn) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> rows;  // rows 1..4 of the screen
        CellPosition cursor;
    };
    const std::string full(80, 'A');
    const Case cases[] = {
        {"80 bytes and the line end use one row", {full, "NEXT"}, {full, "NEXT", "", ""}, {3, 1}},
        {"81 bytes: the 81st on the next row", {full + "B", "NEXT"}, {full, "B", "NEXT", ""}, {4, 1}},
        {"the empty text gives an empty row", {"ONE", "", "TWO"}, {"ONE", "", "TWO", ""}, {4, 1}},
        {"161 bytes take three rows", {full + full + "C"}, {full, full, "C", ""}, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridScreen s;
        clear_screen(s.screen);
        for (const std::string& line : c.lines) print_line(s.screen, line);
        const std::vector<std::string> rows = rows_of(s.grid);
        // The grid has 25 rows; only the four that the cases can touch are compared.
        EXPECT_EQ(c.rows, std::vector<std::string>(rows.begin(), rows.begin() + 4));
        EXPECT_EQ(c.cursor, s.cursor());
    }
}

TEST(ScreenLine, StartsABegunRowAfreshWhenTheTextDoesNotFit) {
    struct Case {
        int used;        // bytes already on the row
        int length;      // of the text
        bool new_row;
    };
    // With 5 used, 75 bytes end exactly at column 80 and stay, while 76 exceed the 75 free cells.
    // With none used, 90 bytes wrap from row 1 instead of moving down first.
    const Case cases[] = {{5, 5, false}, {5, 75, false}, {5, 76, true}, {0, 90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.used << " used, text of " << c.length);
        GridScreen s;
        clear_screen(s.screen);
        s.put(std::string(static_cast<std::size_t>(c.used), 'U'));
        print_line(s.screen, std::string(static_cast<std::size_t>(c.length), 'T'));
        // Row 1 holds nothing but the U bytes exactly when the line end came before the text. For
        // 0 used the comparison is with an empty row, which the 80 T bytes on row 1 make false.
        EXPECT_EQ(c.new_row, s.grid.row_text(1) == std::string(static_cast<std::size_t>(c.used), 'U'));
    }
}

// Bytes with a control function act and take no cell; the others are drawn and advance the column
// by one. An escape sequence is therefore six plain cells together with its A and B, which is why
// that case ends at column 7.
TEST(ScreenBytes, ShowOrObeyEachByte) {
    struct Case {
        std::string bytes;
        std::string row1;  // as screen bytes
        CellPosition cursor;
        int bells;
    };
    // The strings with a NUL carry an explicit length, because building them from the bare literal
    // would stop at the NUL. In the last case the cursor goes home and X overwrites the A, giving
    // XBCD.
    const Case cases[] = {
        {std::string("A\0B", 3), std::string("A\0B", 3), {1, 4}, 0},   // NUL is shown
        {"A\bB", "A\bB", {1, 4}, 0},                                    // backspace is shown
        {"A\x1b[2JB", "A\x1b[2JB", {1, 7}, 0},                         // escape is shown
        {"\x0e\x1a\x1b\x7f\xff", "\x0e\x1a\x1b\x7f\xff", {1, 6}, 0},
        {"AB\aC", "ABC", {1, 4}, 1},                                    // the bell moves nothing
        {"AB\nC", "AB", {2, 2}, 0},                                     // LF is a line advance
        {"AB\rC", "AB", {2, 2}, 0},
        {"ABCD\x0b" "X", "XBCD", {1, 2}, 0},                            // 0Bh homes the cursor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        GridScreen s;
        clear_screen(s.screen);
        s.put(c.bytes);
        EXPECT_EQ(c.row1, s.grid.row_text(1));
        EXPECT_EQ(c.cursor, s.cursor()) << "cursor after the last byte";
        EXPECT_EQ(c.bells, s.grid.bells());
    }
}

TEST(ScreenBytes, TabWritesBlanksToTheNextStop) {
    struct Case {
        int from;
        int to;  // cursor column after the tab
    };
    // A tab that already stands on a stop moves to the next one, 9 to 17, because one blank is
    // written before the stop is tested. From 73 or 80 it ends at 81, the pending column, which
    // counts as a stop since 80 is divisible by 8.
    const Case cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {16, 17}, {73, 81}, {80, 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tab at column " << c.from);
        GridScreen s;
        clear_screen(s.screen);
        // Marks under the tab show that it overwrites cells instead of skipping them. Eighty of
        // them leave the wrap pending, so row 1 is filled without a line advance.
        s.put(std::string(80, '#'));
        s.move_to(1, c.from);
        s.put("\t");
        EXPECT_EQ((CellPosition{1, c.to}), s.cursor());
        // The three parts add up to 80 cells. From column 73 they are 72 marks, 8 blanks and no
        // marks after them.
        const std::string expected = std::string(static_cast<std::size_t>(c.from - 1), '#') +
                                     std::string(static_cast<std::size_t>(c.to - c.from), ' ') +
                                     std::string(static_cast<std::size_t>(81 - c.to), '#');
        EXPECT_EQ(expected, s.grid.row_bytes(1));
    }
}

TEST(ScreenBytes, TabBlanksWrapLikePrintableBytes) {
    // On a 10-column screen a tab at column 9 fills the row, wraps, and goes
    // on to column 9 of the next row.
    GridScreen s({10, 5});
    clear_screen(s.screen);
    s.move_to(1, 9);
    // Two blanks fill columns 9 and 10. Column 11 is no stop, so the next blank wraps, and eight
    // blanks on row 2 bring the cursor to column 9, where X is drawn.
    s.put("\tX");
    EXPECT_EQ((CellPosition{2, 10}), s.cursor());
    EXPECT_EQ("        X ", s.grid.row_bytes(2));
}

TEST(ScreenBytes, TabOnAScreenNarrowerThanATabStopEndsAtTheRowEnd) {
    // Below 8 columns no row reaches a tab stop: the tab fills the rest of
    // the row and the next byte starts the row below.
    struct Case {
        int width;
        std::string bytes;
        std::vector<std::string> rows;  // rows 1..3, as screen bytes
        CellPosition cursor;
    };
    std::vector<Case> cases;
    for (int width = 1; width <= 7; ++width) {
        const std::string blanks(static_cast<std::size_t>(width), ' ');
        // At width 1, substr(1) starts at the string's end and gives an empty string, so row 2 is
        // just X. The cursor's column 2 is then the pending-wrap column.
        cases.push_back({width, "\tX", {blanks, "X" + blanks.substr(1), blanks}, {2, 2}});
    }
    // In the ABCDE case the wrap is already pending, so the tab's first blank goes to row 2 and
    // fills that row before X lands on row 3. At width 8 the ordinary stop rule applies: column 9
    // is both a stop and the pending column.
    const std::vector<Case> more = {
        {5, "AB\tX", {"AB   ", "X    ", "     "}, {2, 2}},
        {7, "ABCDEF\tX", {"ABCDEF ", "X      ", "       "}, {2, 2}},
        {5, "ABCDE\tX", {"ABCDE", "     ", "X    "}, {3, 2}},  // from the pending-wrap column
        {3, "\t\tX", {"   ", "   ", "X  "}, {3, 2}},
        {8, "\tX", {"        ", "X       ", "        "}, {2, 2}},  // the stop is the row end
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " columns, " << ::testing::PrintToString(c.bytes));
        // Shared by the timed run and the checked run, so both send the same bytes to the same
        // kind of screen.
        const auto put = [&c](GridScreen& s) {
            clear_screen(s.screen);
            s.put(c.bytes);
        };
        // This run only answers whether the tab comes to an end. It works on a screen of its own,
        // and the values are checked on a second one.
        const bool ended = test_support::returns_in_time([&] {
            GridScreen s({c.width, 5});
            put(s);
        });
        EXPECT_TRUE(ended) << "the tab never ends";
        // The second run has no time limit, so after a failed first run it would hang the whole
        // test program.
        if (!ended) continue;
        GridScreen s({c.width, 5});
        put(s);
        EXPECT_EQ(c.rows, (std::vector<std::string>{s.grid.row_bytes(1), s.grid.row_bytes(2), s.grid.row_bytes(3)}));
        EXPECT_EQ(c.cursor, s.cursor());
    }
}

TEST(ScreenBytes, CursorMovesStopAtTheTextWindowEdges) {
    struct Case {
        CellPosition from;
        unsigned char byte;
        CellPosition to;
    };
    // A 10 x 5 screen: text window rows 1..4, bottom row 5.
    const Case cases[] = {
        {{1, 5}, 0x1C, {1, 6}},  {{1, 10}, 0x1C, {2, 1}},  {{3, 11}, 0x1C, {4, 1}},
        {{4, 10}, 0x1C, {4, 10}}, {{5, 10}, 0x1C, {5, 10}}, {{5, 3}, 0x1C, {5, 4}},
        {{3, 5}, 0x1D, {3, 4}},  {{2, 1}, 0x1D, {1, 10}},  {{1, 1}, 0x1D, {1, 1}},
        {{5, 1}, 0x1D, {5, 1}},  {{3, 11}, 0x1D, {3, 10}},
        {{2, 3}, 0x1E, {1, 3}},  {{1, 3}, 0x1E, {1, 3}},   {{5, 3}, 0x1E, {5, 3}},
        {{3, 3}, 0x1F, {4, 3}},  {{4, 3}, 0x1F, {4, 3}},   {{5, 3}, 0x1F, {5, 3}},
        {{4, 7}, 0x0B, {1, 1}},
    };
    // Left and right still work along row 5, as from {5, 3} to {5, 4}, but no move leaves that row
    // up, down or over its edges. At {4, 10} a right move stays put, because going on would enter
    // the bottom row.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << std::hex << int{c.byte} << std::dec << " at "
                                        << c.from.row << ',' << c.from.column);
        GridScreen s({10, 5});
        clear_screen(s.screen);
        for (int row = 1; row <= 5; ++row) {
            s.move_to(row, 1);
            // Filling row n with the digit n makes a scroll or a stray glyph visible in the later
            // comparison.
            s.put(std::string(row == 5 ? 9 : 10, static_cast<char>('0' + row)));
        }
        const std::vector<std::string> before = rows_of(s.grid);
        // Column 11 is the pending-wrap column, reached by writing into column 10.
        if (c.from.column == 11) {
            // The cursor cannot be placed on column 11 through locate, which refuses columns
            // beyond the width. Rewriting the digit already in column 10 gets it there and leaves
            // the grid equal to the rows saved above.
            s.move_to(c.from.row, 10);
            s.put(std::string(1, static_cast<char>('0' + c.from.row)));
        } else {
            s.move_to(c.from.row, c.from.column);
        }
        screen_put_byte(s.screen, c.byte);
        EXPECT_EQ(c.to, s.cursor());
        EXPECT_EQ(before, rows_of(s.grid)) << "cursor moves never scroll or draw";
    }
}

TEST(ScreenScroll, LineAdvanceOnTheLastRowsKeepsTheBottomRow) {
    // Row 4 is the last row of the text window and row 5 lies below it. In both cases the line
    // advance scrolls the window and leaves the cursor on row 4, so the expected result is the
    // same.
    for (const int from_row : {4, 5}) {
        SCOPED_TRACE(::testing::Message() << "line end on row " << from_row);
        GridScreen s({10, 5});
        clear_screen(s.screen);
        const char* rows[] = {"ONE", "TWO", "THREE", "FOUR", "BOTTOM"};
        for (int row = 1; row <= 5; ++row) {
            s.move_to(row, 1);
            s.put(rows[row - 1]);
        }
        s.move_to(from_row, 7);
        s.put("\r");
        // Rows 2..4 moved up by one, row 4 blank, row 5 kept.
        EXPECT_EQ((std::vector<std::string>{"TWO", "THREE", "FOUR", "", "BOTTOM"}), rows_of(s.grid));
        EXPECT_EQ((CellPosition{4, 1}), s.cursor());
    }
}

TEST(ScreenScroll, LongTextScrollsOnlyTheTextWindow) {
    GridScreen s({10, 5});
    clear_screen(s.screen);
    s.move_to(5, 1);
    // Six bytes fit into the 10 columns, so no wrap happens here; one on row 5 would scroll the
    // window.
    s.put("BOTTOM");
    s.move_to(1, 1);
    // The cursor is at column 1, so the 52 bytes start there although they do not fit on the row.
    // A to D fill rows 1 to 4, and the scrolling starts with the first E.
    print_line(s.screen, "AAAAAAAAAABBBBBBBBBBCCCCCCCCCCDDDDDDDDDDEEEEEEEEEEFF");
    // E, F and the line end each scroll the text window once.
    EXPECT_EQ((std::vector<std::string>{"DDDDDDDDDD", "EEEEEEEEEE", "FF", "", "BOTTOM"}), rows_of(s.grid));
    EXPECT_EQ((CellPosition{4, 1}), s.cursor());
}

TEST(ScreenClear, FormFeedKeepsTheBottomRowClearScreenDoesNot) {
    // Both ways run over the same content and leave the cursor at {1, 1}; row 5 is the one place
    // where their results differ.
    for (const bool form_feed : {true, false}) {
        SCOPED_TRACE(form_feed ? "0Ch" : "clear_screen");
        GridScreen s({10, 5});
        clear_screen(s.screen);
        print_line(s.screen, "TOP");
        s.move_to(5, 1);
        s.put("BOTTOM");
        if (form_feed) {
            s.put("\f");
        } else {
            clear_screen(s.screen);
        }
        EXPECT_EQ((std::vector<std::string>{"", "", "", "", form_feed ? "BOTTOM" : ""}), rows_of(s.grid));
        EXPECT_EQ((CellPosition{1, 1}), s.cursor());
    }
}

TEST(ScreenLocate, AcceptsTheScreenAndRefusesTheRestWithError5) {
    struct Case {
        // An empty pair of braces in the table means the argument is absent, which is different
        // from passing 0.
        std::optional<int> row, column, visible;
        bool accepted;
    };
    // The limits are those of the default 80 by 25 screen. Row 25 is accepted although it is
    // outside the text window, and a visibility other than 0 or 1 is refused even when the
    // position is valid.
    const Case cases[] = {
        {25, 1, {}, true},  {24, 80, {}, true}, {1, 1, 0, true}, {1, 1, 1, true},
        {{}, 7, {}, true},  {9, {}, {}, true},  {{}, {}, {}, true},
        {26, 1, {}, false}, {0, 1, {}, false},  {1, 0, {}, false}, {1, 81, {}, false},
        {1, 1, 2, false},   {1, 1, -1, false},  {256, 1, {}, false}, {-1, 1, {}, false},
        {1, 1, 256, false}, {40000, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.row) << ", "
                                        << ::testing::PrintToString(c.column) << ", "
                                        << ::testing::PrintToString(c.visible));
        GridScreen s;
        clear_screen(s.screen);
        // A start away from {1, 1} shows that an absent value keeps the current one: row 9 with no
        // column has to end at {9, 4}.
        s.move_to(3, 4);
        if (c.accepted) {
            locate(s.screen, c.row, c.column, c.visible);
            EXPECT_EQ((CellPosition{c.row.value_or(3), c.column.value_or(4)}), s.cursor());
        } else {
            // Caught by hand because the kind and code of the error are compared too. If locate
            // returns normally, the line after it records the failure.
            try {
                locate(s.screen, c.row, c.column, c.visible);
                ADD_FAILURE() << "accepted";
            } catch (const RunError& error) {
                EXPECT_EQ(StopKind::run_time_error, error.kind);
                EXPECT_EQ(5, error.code);
            }
            EXPECT_EQ((CellPosition{3, 4}), s.cursor()) << "a refused locate does not move the cursor";
        }
        // Holds for refused calls as well: leaving through the error must not keep output
        // collected.
        EXPECT_FALSE(s.grid.has_unflushed_output());
    }
}

TEST(ScreenLocate, VisibilityTakesEffectBeforeThePositionIsChecked) {
    GridScreen s;
    clear_screen(s.screen);
    EXPECT_EQ(CursorVisibility::hidden, s.grid.cursor_visibility()) << "hidden from the first operation";
    locate(s.screen, 1, 1);
    EXPECT_EQ(CursorVisibility::hidden, s.grid.cursor_visibility()) << "an absent value keeps it hidden";
    // Row 26 is refused, but the visibility passed with it has already been applied, as the checks
    // below show.
    EXPECT_THROW(locate(s.screen, 26, 1, 1), RunError);
    EXPECT_TRUE(s.screen.state.cursor_visible);
    EXPECT_EQ(CursorVisibility::shown, s.grid.cursor_visibility());
    EXPECT_EQ((CellPosition{1, 1}), s.grid.cursor()) << "shown where the model's cursor is";
    EXPECT_FALSE(s.grid.has_unflushed_output()) << "the change reached the display before the error";
    locate(s.screen, 2, 5);
    EXPECT_EQ((CellPosition{2, 5}), s.grid.cursor()) << "a shown cursor follows the model";
    // At column 5 four cells are used, so AB fits on row 2 and its line end moves to row 3. The
    // operation's finish then places the shown cursor there without another locate.
    print_line(s.screen, "AB");
    EXPECT_EQ((CellPosition{3, 1}), s.grid.cursor());
    locate(s.screen, 1, 1, 0);
    EXPECT_EQ(CursorVisibility::hidden, s.grid.cursor_visibility());
}

TEST(ScreenStart, OutputBeginsAboveTheBottomRowTheShellLeft) {
    struct Case {
        const char* name;
        CellPosition start;
        std::vector<std::string> rows;
    };
    // In the first case the model begins on row 4 with a scroll owed. The takeover scrolls to 2,
    // 3, 4, blank, 5; HELLO goes on row 4, and its line end scrolls once more, giving 3, 4, HELLO,
    // blank, 5. From row 2 the line end just moves to row 3.
    const Case cases[] = {
        {"cursor on the bottom row: the text window scrolls once",
         {5, 1}, {"3", "4", "HELLO", "", "5"}},
        {"cursor within the text window: no scroll", {2, 1}, {"1", "HELLO", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplay grid({10, 5}, OutputMode::console, c.start);
        // Drawn straight onto the grid, past the model, to stand for text that was on the console
        // before the run.
        for (int row = 1; row <= 5; ++row) grid.put_glyphs({row, 1}, std::to_string(row));
        Screen screen;
        screen.display = &grid;
        screen_start(screen);
        EXPECT_EQ(0, grid.starts()) << "the start draws nothing";
        print_line(screen, "HELLO");
        EXPECT_EQ(c.rows, rows_of(grid));
        EXPECT_EQ(1, grid.starts());
    }
}

TEST(ScreenDirect, ReportTextTakesTheRowsItFillsAndTheCursorFollows) {
    struct Case {
        const char* name;
        CellPosition from;
        std::string text;
        std::vector<std::string> rows;
        CellPosition cursor;
    };
    // Here CR only returns to column 1 and LF does the line advance, so CR LF moves down once.
    // After exactly 10 bytes the pending column 11 is reset by CR, and LF goes to row 2. In the
    // last case each LF on row 4 scrolls, which lifts X to row 2 and Y to row 3.
    const Case cases[] = {
        {"a line end from within a row", {2, 3}, "\r\nABC\r\n", {"1", "2", "ABC", "4", "B"}, {4, 1}},
        {"wider than the screen: wraps at W", {1, 1}, "\r\n0123456789AB\r\n",
         {"1", "0123456789", "AB", "4", "B"}, {4, 1}},
        {"exactly W wide: one row", {1, 1}, "0123456789\r\n", {"0123456789", "2", "3", "4", "B"}, {2, 1}},
        {"CR alone returns to column 1", {3, 1}, "ABC\rX", {"1", "2", "XBC", "4", "B"}, {3, 2}},
        {"line ends on the window's last row scroll it, not the bottom row", {4, 1}, "X\r\nY\r\n",
         {"3", "X", "Y", "", "B"}, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridScreen s({10, 5});
        clear_screen(s.screen);
        // Numbered rows show which ones the text overwrote, which it left alone and which were
        // scrolled.
        for (int row = 1; row <= 4; ++row) {
            s.move_to(row, 1);
            s.put(std::to_string(row));
        }
        s.move_to(5, 1);
        s.put("B");
        s.move_to(c.from.row, c.from.column);
        screen_write_direct(s.screen, c.text);
        EXPECT_EQ(c.rows, rows_of(s.grid));
        EXPECT_EQ(c.cursor, s.cursor());
        EXPECT_EQ("", s.grid.output()) << "on the console the text is drawn, not streamed";
    }
}

TEST(ScreenDirect, RedirectedTextGoesToTheStreamAsItIs) {
    GridScreen s({10, 5}, OutputMode::redirected);
    screen_write_direct(s.screen, "\r\nFile not found in module WENDRAK");
    // CR and LF set the column to 1 and the 32 characters after them bring it to 33, far past the
    // width of 10.
    EXPECT_EQ(33, screen_column(s.screen)) << "nothing wraps in the stream";
    screen_write_direct(s.screen, "\r\n");
    EXPECT_EQ(1, screen_column(s.screen));
    // The pair passes unchanged. Sent through screen_put_byte, CR and LF would each have become a
    // CR LF.
    EXPECT_EQ("\r\nFile not found in module WENDRAK\r\n", s.grid.output());
}

TEST(ScreenEnd, GivesTheDisplayBackOnceWithTheCursorWhereOutputEnded) {
    GridScreen s({10, 5});
    // No operation has run yet, so the display has not been started and the call counts as no end.
    screen_end(s.screen);
    EXPECT_EQ(0, s.grid.ends()) << "a display never taken over is left alone";
    clear_screen(s.screen);
    print_line(s.screen, "0123456789");
    // The 10 digits filled row 1 and their line end moved to row 2, so these two bytes leave the
    // cursor at {2, 3}.
    s.put("AB");
    screen_end(s.screen);
    screen_end(s.screen);
    EXPECT_EQ(1, s.grid.ends());
    EXPECT_EQ((CellPosition{2, 3}), s.grid.cursor());
    // The model still has the cursor hidden; ending the display shows it regardless.
    EXPECT_EQ(CursorVisibility::shown, s.grid.cursor_visibility());
}

TEST(ScreenEnd, APendingWrapEndsOnTheLastColumn) {
    GridScreen s({10, 5});
    clear_screen(s.screen);
    s.put("0123456789");
    // The model reports the pending column W+1, while the display gets it cut to column 10 by
    // shown_cursor_cell.
    EXPECT_EQ(11, screen_column(s.screen));
    screen_end(s.screen);
    EXPECT_EQ((CellPosition{1, 10}), s.grid.cursor());
}

TEST(ScreenRedirected, WritesTheByteStreamRules) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // each through print_line
        std::string bytes;               // then each through screen_put_byte
        std::string output;
        int column;
    };
    const std::string long_line(100, 'L');
    // The stream's tab rule is its own: column 7 gives (7 / 8 + 1) * 8 + 1 = 9, but column 8 gives
    // 17, where the console would stop at 9. 0Bh and 0Ch set the column back to 1, so the two
    // bytes after the last of them end at 3. A dropped NUL does not count.
    const Case cases[] = {
        {"every line ends in CR LF", {"ONE", "", "TWO"}, "", "ONE\r\n\r\nTWO\r\n", 1},
        {"long lines are not wrapped", {long_line}, "", long_line + "\r\n", 1},
        {"LF alone becomes CR LF", {}, "A\nB", "A\r\nB", 2},
        {"0Bh and 0Ch pass and restart the column", {}, "AB\vC\fDE", "AB\vC\fDE", 3},
        {"NUL is dropped", {}, std::string("A\0B", 3), "AB", 3},
        {"control bytes pass and count", {}, "\a\b\x1b\x1c\x7f\xff", "\a\b\x1b\x1c\x7f\xff", 7},
        {"tab from column 1 goes to 9", {}, "\t", "\t", 9},
        {"tab from column 7 goes to 9", {}, "ABCDEF\t", "ABCDEF\t", 9},
        {"tab from column 8 goes to 17", {}, "ABCDEFG\t", "ABCDEFG\t", 17},
        {"tab from column 9 goes to 17", {}, "\t\t", "\t\t", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridScreen s({80, 25}, OutputMode::redirected);
        for (const std::string& line : c.lines) print_line(s.screen, line);
        s.put(c.bytes);
        EXPECT_EQ(c.output, s.grid.output());
        EXPECT_EQ(c.column, screen_column(s.screen));
        EXPECT_EQ(80, screen_width(s.screen));
        // The model keeps its width of 80 when redirected, but the bytes leave the grid blank.
        EXPECT_EQ(std::vector<std::string>(25, ""), rows_of(s.grid)) << "the display is not written";
    }
}

TEST(ScreenRedirected, FitCheckUsesTheStreamColumn) {
    GridScreen s({80, 25}, OutputMode::redirected);
    s.put("ABCDE");
    // Five bytes are used in the stream, so 76 do not fit into the remaining 75 and a CR LF goes
    // first; the 75 bytes further down do fit. The grid's own column stays at 1 here and could not
    // show this.
    print_line(s.screen, std::string(76, 'F'));
    print_line(s.screen, "G");
    s.put("ABCDE");
    print_line(s.screen, std::string(75, 'H'));
    EXPECT_EQ("ABCDE\r\n" + std::string(76, 'F') + "\r\nG\r\nABCDE" + std::string(75, 'H') + "\r\n",
              s.grid.output());
}

TEST(ScreenRedirected, BeepAndScreenControlReachTheModelNotTheStream) {
    GridScreen s({80, 25}, OutputMode::redirected);
    EXPECT_FALSE(stdout_is_console(s.screen));
    clear_screen(s.screen);
    locate(s.screen, 5, 7, 0);
    EXPECT_THROW(locate(s.screen, 26, 1), RunError);
    beep(s.screen);
    print_line(s.screen, "X");
    // Clearing and both locate calls add nothing to the stream; the bell's byte and the printed
    // line are its whole content.
    EXPECT_EQ("\aX\r\n", s.grid.output());
    // X and its line end moved only the stream's column, so the grid cursor is still where locate
    // put it.
    EXPECT_EQ((CellPosition{5, 7}), s.cursor());
    EXPECT_EQ(1, screen_column(s.screen));
}

TEST(ScreenOperations, LeaveNothingUnflushed) {
    GridScreen s;
    clear_screen(s.screen);
    EXPECT_FALSE(s.grid.has_unflushed_output());
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape. The tab and the 01h byte also force the byte-by-byte path.
    print_line(s.screen, "TEXT\tWITH\x01" "CONTROLS");
    EXPECT_FALSE(s.grid.has_unflushed_output());
    screen_put_byte(s.screen, 'X');
    EXPECT_FALSE(s.grid.has_unflushed_output());
    beep(s.screen);
    EXPECT_FALSE(s.grid.has_unflushed_output());
    // Showing the cursor makes the finish of later operations place it before flushing, so the
    // direct write below covers that path too.
    locate(s.screen, 2, 2, 1);
    EXPECT_FALSE(s.grid.has_unflushed_output());
    screen_write_direct(s.screen, "REPORT");
    EXPECT_FALSE(s.grid.has_unflushed_output());
}

}  // namespace
}  // namespace wendrak
