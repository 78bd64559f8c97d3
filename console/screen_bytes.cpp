#include "console/screen_bytes.h"

#include <algorithm>
#include <string>

namespace wendrak {

namespace {

// The text window is rows 1..H-1; row H lies outside it.
bool in_text_window(const ScreenState& state) { return state.row <= state.height - 1; }

void put_printable(Screen& screen, unsigned char byte) {
    ScreenState& state = screen.state;
    if (state.column == state.width + 1) line_advance(screen);
    const char glyph = static_cast<char>(byte);
    screen.display->put_glyphs({state.row, state.column}, std::string_view(&glyph, 1));
    ++state.column;
}

constexpr int kTabStopDistance = 8;

void put_tab(Screen& screen) {
    const ScreenState& state = screen.state;
    // A row narrower than the tab stop distance holds no stop: there the
    // tab ends at the row's end.
    const auto at_stop = [&state] {
        return (state.column - 1) % kTabStopDistance == 0 ||
               (state.width < kTabStopDistance && state.column == state.width + 1);
    };
    // At least one blank; the blanks wrap like any other printable byte.
    do {
        put_printable(screen, ' ');
    } while (!at_stop());
}

void cursor_right(ScreenState& state) {
    if (state.column + 1 <= state.width) {
        ++state.column;
    } else if (in_text_window(state) && state.row != state.height - 1) {
        ++state.row;
        state.column = 1;
    }
}

void cursor_left(ScreenState& state) {
    if (state.column > 1) {
        --state.column;
    } else if (in_text_window(state) && state.row != 1) {
        --state.row;
        state.column = state.width;
    }
}

void put_console_byte(Screen& screen, unsigned char byte) {
    ScreenState& state = screen.state;
    switch (byte) {
    case 0x07:
        screen.display->bell();
        break;
    case 0x09:
        put_tab(screen);
        break;
    case 0x0A:
    case 0x0D:
        line_advance(screen);
        break;
    case 0x0B:
        state.row = 1;
        state.column = 1;
        break;
    case 0x0C:
        // Form feed blanks the text window only; clear_screen blanks row H too.
        screen.display->blank_rows(1, state.height - 1);
        state.row = 1;
        state.column = 1;
        break;
    case 0x1C:
        cursor_right(state);
        break;
    case 0x1D:
        cursor_left(state);
        break;
    case 0x1E:
        if (in_text_window(state) && state.row != 1) --state.row;
        break;
    case 0x1F:
        if (in_text_window(state) && state.row != state.height - 1) ++state.row;
        break;
    default:
        put_printable(screen, byte);
        break;
    }
}

void put_redirected_byte(Screen& screen, unsigned char byte) {
    int& column = screen.state.redirected_column;
    Display& display = *screen.display;
    switch (byte) {
    case 0x00:
        break;
    case 0x0A:
    case 0x0D:
        // Every line end reaches the stream as CR LF, whichever byte made it.
        display.write_direct("\r\n");
        column = 1;
        break;
    case 0x0B:
    case 0x0C:
        display.write_direct(byte == 0x0B ? "\v" : "\f");
        column = 1;
        break;
    case 0x09:
        display.write_direct("\t");
        column = (column / 8 + 1) * 8 + 1;
        break;
    default: {
        const char raw = static_cast<char>(byte);
        display.write_direct(std::string_view(&raw, 1));
        ++column;
        break;
    }
    }
}

// A run that fits into the rest of the cursor's row and holds no control
// byte below 20h comes out the same drawn cell by cell or all at once.
bool fits_as_one_run(const ScreenState& state, std::string_view text) {
    if (state.column > state.width) return false;
    if (static_cast<long>(text.size()) > state.width - state.column + 1) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

void line_advance(Screen& screen) {
    ScreenState& state = screen.state;
    state.column = 1;
    if (state.row >= state.height - 1) {
        state.row = state.height - 1;
        screen.display->scroll_text_window();
    } else {
        ++state.row;
    }
}

void apply_screen_byte(Screen& screen, unsigned char byte) {
    if (screen.state.mode == OutputMode::redirected) {
        put_redirected_byte(screen, byte);
    } else {
        put_console_byte(screen, byte);
    }
}

void apply_screen_text(Screen& screen, std::string_view text) {
    ScreenState& state = screen.state;
    if (state.mode == OutputMode::console && !text.empty() && fits_as_one_run(state, text)) {
        screen.display->put_glyphs({state.row, state.column}, text);
        state.column += static_cast<int>(text.size());
        return;
    }
    for (const char c : text) apply_screen_byte(screen, static_cast<unsigned char>(c));
}

void apply_direct_text(Screen& screen, std::string_view text) {
    ScreenState& state = screen.state;
    if (state.mode == OutputMode::redirected) {
        screen.display->write_direct(text);
        for (const char c : text) state.redirected_column = c == '\r' || c == '\n' ? 1 : state.redirected_column + 1;
        return;
    }
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n");
        apply_screen_text(screen, text.substr(0, end));
        if (end == std::string_view::npos) return;
        if (text[end] == '\r') {
            state.column = 1;
        } else {
            line_advance(screen);
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace wendrak
