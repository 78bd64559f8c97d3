#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "fuzz/support/fuzz_input.h"
#include "runtime/run_error.h"

namespace wendrak::fuzzing {

/// One screen operation that the fuzzer chose, with its text or its values.
struct ScreenStep {
    enum class Kind { print_line, put_bytes, clear_screen, locate, beep, write_direct };
    Kind kind = Kind::clear_screen;
    std::string bytes;                       ///< print_line, put_bytes, write_direct
    std::optional<int> row;                  ///< locate: absent or any 16-bit-ish value
    std::optional<int> column;
    std::optional<int> cursor_visible;
};

/// A display size, where the shell left the cursor, and the operations.
struct ScreenScript {
    DisplaySize size;
    CellPosition start;
    std::vector<ScreenStep> steps;
};

/// Whether a script may write bytes straight to standard output.
enum class DirectBytes { allowed, left_out };

namespace screen_script_detail {

// Mostly small values, which land on the screen or just off it, and now and
// then one outside locate's range; 0xFF leaves the value out.
inline std::optional<int> locate_value(FuzzInput& input) {
    const std::uint8_t raw = input.byte();
    if (raw == 0xFF) return std::nullopt;
    if (raw == 0xFE) return 65536;
    if (raw == 0xFD) return -1;
    if (raw == 0xFC) return 256;
    if (raw >= 0xC0) return raw;
    return raw % 48;
}

}  // namespace screen_script_detail

/// Reads a script: two bytes for W (1..100) and H (2..30), two for the
/// start cursor, then one operation per byte with what it needs behind it.
inline ScreenScript read_screen_script(FuzzInput& input, DirectBytes direct) {
    ScreenScript script;
    script.size.width = input.number(1, 100);
    script.size.height = input.number(2, 30);
    script.start.row = input.number(1, script.size.height);
    script.start.column = input.number(1, script.size.width);
    using Kind = ScreenStep::Kind;
    while (!input.empty()) {
        ScreenStep step;
        switch (input.byte() % 7) {
        case 0: step.kind = Kind::print_line; step.bytes = input.counted_bytes(); break;
        case 1: step.kind = Kind::put_bytes; step.bytes = input.counted_bytes(); break;
        case 2: step.kind = Kind::put_bytes; step.bytes = input.bytes(1); break;
        case 3: step.kind = Kind::clear_screen; break;
        case 4:
            step.kind = Kind::locate;
            step.row = screen_script_detail::locate_value(input);
            step.column = screen_script_detail::locate_value(input);
            step.cursor_visible = screen_script_detail::locate_value(input);
            break;
        case 5: step.kind = Kind::beep; break;
        default:
            step.kind = direct == DirectBytes::allowed ? Kind::write_direct : Kind::put_bytes;
            step.bytes = input.counted_bytes();
            break;
        }
        script.steps.push_back(std::move(step));
    }
    return script;
}

/// Runs one step on a screen; returns the error code it raised, or 0.
inline ErrorCode run_screen_step(Screen& screen, const ScreenStep& step) {
    using Kind = ScreenStep::Kind;
    try {
        switch (step.kind) {
        case Kind::print_line: print_line(screen, step.bytes); break;
        case Kind::put_bytes:
            for (const char c : step.bytes) screen_put_byte(screen, static_cast<unsigned char>(c));
            break;
        case Kind::clear_screen: clear_screen(screen); break;
        case Kind::locate: locate(screen, step.row, step.column, step.cursor_visible); break;
        case Kind::beep: beep(screen); break;
        case Kind::write_direct: screen_write_direct(screen, step.bytes); break;
        }
    } catch (const RunError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace wendrak::fuzzing
