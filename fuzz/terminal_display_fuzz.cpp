// The terminal display against the in-memory grid: the same random screen
// operations go to the screen on a terminal display and to the screen on
// the grid; a real terminal emulator (libvterm) is fed what the terminal
// display wrote, and after every operation it must show what the grid holds,
// with the same bells and, when it is shown, the cursor on the same cell. At
// the end the terminal's modes must be back as they were.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/output_pipe.h"
#include "fuzz/support/screen_script.h"
#include "platform/terminal/cp437_glyphs.h"
#include "platform/terminal/fake_display.h"
#include "platform/terminal/terminal_display.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// A grid row as the terminal shows it: each byte's glyph in the charset,
// trailing blanks left off as the emulator's row text leaves them off.
std::string shown_row(const FakeDisplay& grid, int row, GlyphCharset charset) {
    std::string text;
    std::size_t kept = 0;
    for (int column = 1; column <= grid.size().width; ++column) {
        const unsigned char byte = grid.cell(row, column);
        append_glyph(text, byte, charset);
        if (cp437_glyph(byte) != U' ') kept = text.size();
    }
    text.resize(kept);
    return text;
}

void expect_same(const FakeDisplay& grid, const Screen& on_grid, const test_support::VtermScreen& emulator,
                 GlyphCharset charset) {
    for (int row = 1; row <= grid.size().height; ++row) {
        expect_bytes(shown_row(grid, row, charset), emulator.row_text(row), "row " + std::to_string(row));
    }
    expect_number(grid.bells(), emulator.bells(), "bells");
    // The terminal's cursor is as the shell left it until the display is taken over.
    if (grid.starts() == 0) return;
    expect(emulator.cursor_visible() == on_grid.state.cursor_visible, "cursor visibility");
    if (on_grid.state.cursor_visible) {
        const test_support::TerminalCell cursor = emulator.cursor();
        expect(CellPosition{cursor.row, cursor.column} == grid.cursor(), "shown cursor's cell");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const GlyphCharset charset = input.byte() % 2 == 0 ? GlyphCharset::utf8 : GlyphCharset::ascii;
    // Direct bytes reach the terminal as they are, and the grid does not show them.
    const ScreenScript script = read_screen_script(input, DirectBytes::left_out);

    OutputPipe line;
    TerminalDisplay terminal(line.writer(), script.size, charset);
    // The terminal display takes the cursor to stand on the bottom row at start.
    FakeDisplay grid(script.size, OutputMode::console, terminal.cursor_at_start());
    test_support::VtermScreen emulator(script.size.height, script.size.width);
    Screen on_terminal;
    Screen on_grid;
    on_terminal.display = &terminal;
    on_grid.display = &grid;
    screen_start(on_terminal);
    screen_start(on_grid);

    for (const ScreenStep& step : script.steps) {
        const ErrorCode terminal_error = run_screen_step(on_terminal, step);
        expect_number(run_screen_step(on_grid, step), terminal_error, "error of the operation");
        emulator.feed(line.take());
        expect_same(grid, on_grid, emulator, charset);
    }

    screen_end(on_terminal);
    screen_end(on_grid);
    emulator.feed(line.take());
    expect(emulator.autowrap(), "autowrap back on");
    expect(emulator.scroll_region() == test_support::ScrollRegion{1, script.size.height}, "whole screen scrolls again");
    expect(emulator.cursor_visible(), "cursor shown at the end");
    expect(emulator.pen_is_normal(), "normal rendition at the end");
    if (grid.ends() > 0) {
        const test_support::TerminalCell cursor = emulator.cursor();
        expect(CellPosition{cursor.row, cursor.column} == grid.cursor(), "cursor left where the output ended");
    }
    return 0;
}
