// The screen against a model of its byte rules: random operations drive the
// screen on the in-memory grid, on the console and redirected, and after
// every operation the grid, the cursor, the bell count and the bytes sent to
// standard output must be what the model made of the same operations.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/screen_script.h"
#include "platform/terminal/fake_display.h"
#include "runtime/run_error_codes.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// The screen written from its description: a W x H grid whose rows 1..H-1
// scroll, a cursor whose column W+1 means a wrap is pending, and in
// redirected output a byte stream with a column of its own.
struct ScreenModel {
    ScreenModel(DisplaySize size, CellPosition start, OutputMode mode)
        : width(size.width), height(size.height), row(start.row), column(start.column),
          console(mode == OutputMode::console),
          cells(static_cast<std::size_t>(size.height), std::string(static_cast<std::size_t>(size.width), ' ')) {
        // Output never begins on the bottom row; the scroll that makes room
        // moves blank rows only, since nothing has been drawn yet.
        if (row == height) row = height - 1;
    }

    int width;
    int height;
    int row;
    int column;
    bool console;
    std::vector<std::string> cells;
    bool cursor_visible = false;
    int redirected_column = 1;
    int bells = 0;
    std::string output;

    bool in_text_window() const { return row <= height - 1; }

    void blank(int first, int last) {
        for (int r = first; r <= last; ++r) cells[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(width), ' ');
    }
    void scroll() {
        for (int r = 1; r < height - 1; ++r) cells[static_cast<std::size_t>(r - 1)] = cells[static_cast<std::size_t>(r)];
        blank(height - 1, height - 1);
    }
    void line_advance() {
        column = 1;
        if (row == height) {
            row = height - 1;
            scroll();
        } else if (row == height - 1) {
            scroll();
        } else {
            ++row;
        }
    }
    void printable(unsigned char byte) {
        if (column == width + 1) line_advance();
        cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = static_cast<char>(byte);
        ++column;
    }

    void put(unsigned char byte) {
        if (!console) {
            put_redirected(byte);
            return;
        }
        switch (byte) {
        case 0x07: ring(); break;
        case 0x09:
            // Blanks up to the next tab stop (9, 17, ...), or to the end of
            // a row too narrow to hold one.
            do printable(' ');
            while (column % 8 != 1 && !(width < 8 && column > width));
            break;
        case 0x0A:
        case 0x0D: line_advance(); break;
        case 0x0B: row = column = 1; break;
        case 0x0C:
            blank(1, height - 1);
            row = column = 1;
            break;
        case 0x1C:
            if (column + 1 <= width) {
                ++column;
            } else if (in_text_window() && row != height - 1) {
                ++row;
                column = 1;
            }
            break;
        case 0x1D:
            if (column > 1) {
                --column;
            } else if (in_text_window() && row != 1) {
                --row;
                column = width;
            }
            break;
        case 0x1E:
            if (in_text_window() && row != 1) --row;
            break;
        case 0x1F:
            if (in_text_window() && row != height - 1) ++row;
            break;
        default: printable(byte); break;
        }
    }

    void put_redirected(unsigned char byte) {
        switch (byte) {
        case 0x00: break;
        case 0x0A:
        case 0x0D:
            output += "\r\n";
            redirected_column = 1;
            break;
        case 0x0B:
        case 0x0C:
            output += static_cast<char>(byte);
            redirected_column = 1;
            break;
        case 0x09:
            output += '\t';
            redirected_column = (redirected_column + 8) / 8 * 8 + 1;
            break;
        default:
            output += static_cast<char>(byte);
            ++redirected_column;
            break;
        }
    }

    int screen_column() const { return console ? column : redirected_column; }

    void print_line(const std::string& text) {
        const int used = screen_column() - 1;
        if (used != 0 && static_cast<int>(text.size()) > width - used) put(0x0D);
        for (const char c : text) put(static_cast<unsigned char>(c));
        put(0x0D);
    }

    void clear() {
        blank(1, height);
        row = column = 1;
    }

    ErrorCode locate(std::optional<int> r, std::optional<int> c, std::optional<int> visible) {
        const auto outside = [](std::optional<int> v, int low, int high) { return v && (*v < low || *v > high); };
        if (outside(r, 0, 255) || outside(c, 0, 255) || outside(visible, 0, 255)) return err::illegal_function_call;
        if (visible) {
            if (*visible > 1) return err::illegal_function_call;
            cursor_visible = *visible == 1;
        }
        if (outside(r, 1, height) || outside(c, 1, width)) return err::illegal_function_call;
        row = r.value_or(row);
        column = c.value_or(column);
        return 0;
    }

    void ring() {
        ++bells;
        output += '\a';
    }

    // Direct text: on the console drawn from the cursor on, CR to column 1
    // and LF a line advance; redirected, the bytes go out as they are.
    void direct(const std::string& bytes) {
        if (!console) {
            output += bytes;
            for (const char c : bytes) redirected_column = c == '\r' || c == '\n' ? 1 : redirected_column + 1;
            return;
        }
        for (const char c : bytes) {
            if (c == '\r') {
                column = 1;
            } else if (c == '\n') {
                line_advance();
            } else {
                put(static_cast<unsigned char>(c));
            }
        }
    }

    ErrorCode run(const ScreenStep& step) {
        using Kind = ScreenStep::Kind;
        switch (step.kind) {
        case Kind::print_line: print_line(step.bytes); break;
        case Kind::put_bytes:
            for (const char c : step.bytes) put(static_cast<unsigned char>(c));
            break;
        case Kind::clear_screen: clear(); break;
        case Kind::locate: return locate(step.row, step.column, step.cursor_visible);
        case Kind::beep: ring(); break;
        case Kind::write_direct: direct(step.bytes); break;
        }
        return 0;
    }
};

// Whether a step opens a screen operation, which takes the display over and
// at its end shows the model's cursor on the display; no bytes at all are
// no operation.
bool opens_an_operation(const ScreenStep& step) {
    return step.kind != ScreenStep::Kind::put_bytes || !step.bytes.empty();
}

// The grid, the model's cursor, the bells and the stream.
void expect_same_screen(const ScreenModel& model, const Screen& screen, const FakeDisplay& grid) {
    for (int r = 1; r <= model.height; ++r) {
        expect_bytes(model.cells[static_cast<std::size_t>(r - 1)], grid.row_bytes(r), "row " + std::to_string(r));
    }
    expect_number(model.row, screen.state.row, "cursor row");
    expect_number(model.column, screen.state.column, "cursor column");
    expect_number(model.screen_column(), screen_column(screen), "screen_column");
    expect_number(model.bells, grid.bells(), "bells");
    expect_bytes(model.output, grid.output(), "standard output");
}

// The display at the end of a screen operation: its cursor shown or hidden
// as the model's, and on the model's cell when shown; nothing held back.
void expect_operation_finished(const ScreenModel& model, const FakeDisplay& grid) {
    expect(grid.cursor_visibility() == (model.cursor_visible ? CursorVisibility::shown : CursorVisibility::hidden),
           "cursor visibility");
    if (model.cursor_visible) {
        expect(grid.cursor() == CellPosition{model.row, std::min(model.column, model.width)}, "shown cursor's cell");
    }
    expect(!grid.has_unflushed_output(), "everything flushed after the operation");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const OutputMode mode = input.byte() % 2 == 0 ? OutputMode::console : OutputMode::redirected;
    const ScreenScript script = read_screen_script(input, DirectBytes::allowed);

    FakeDisplay grid(script.size, mode, script.start);
    Screen screen;
    screen.display = &grid;
    screen_start(screen);
    ScreenModel model(script.size, script.start, mode);
    bool started = false;
    for (const ScreenStep& step : script.steps) {
        const ErrorCode error = run_screen_step(screen, step);
        expect_number(model.run(step), error, "error of the operation");
        expect_same_screen(model, screen, grid);
        if (opens_an_operation(step)) {
            started = true;
            expect_operation_finished(model, grid);
        }
    }
    screen_end(screen);
    if (started) {
        expect(grid.cursor() == CellPosition{model.row, std::min(model.column, model.width)}, "cursor left at the end");
        expect(grid.cursor_visibility() == CursorVisibility::shown, "cursor shown at the end");
        expect_number(1, grid.ends(), "display given back once");
    }
    return 0;
}
