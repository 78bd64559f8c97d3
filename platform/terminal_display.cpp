#include "platform/terminal_display.h"

#include <string>

#include "platform/output_drain.h"

namespace wendrak {

namespace {

// One mode per sequence: terminals that know only some of them skip the rest.
constexpr std::string_view kNormalRendition = "\x1b[0m";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
constexpr std::string_view kFullScrollRegion = "\x1b[r";
constexpr std::string_view kCursorHidden = "\x1b[?25l";
constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[2K";
constexpr std::string_view kIndex = "\x1b" "D";

std::string cursor_position(CellPosition at) {
    return "\x1b[" + std::to_string(at.row) + ';' + std::to_string(at.column) + 'H';
}

std::string scroll_region(int top, int bottom) {
    return "\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, DisplaySize size, GlyphCharset charset)
    : fd_(fd), size_(size), charset_(charset) {}

// The terminal is not asked where its cursor is (the answer would cost a
// round trip at every start); the shell's prompt is taken to stand on the
// bottom row, which the first screen operation makes room above.
CellPosition TerminalDisplay::cursor_at_start() const { return {size_.height, 1}; }

void TerminalDisplay::start() {
    if (taken_over_) return;
    taken_over_ = true;
    pending_ += kNormalRendition;
    pending_ += kAutowrapOff;
    // A text window of one row cannot be a scroll region; it is scrolled by
    // blanking it instead.
    if (size_.height - 1 >= 2) pending_ += scroll_region(1, size_.height - 1);
    // Setting the scroll region homes the cursor on some terminals, not on others.
    cursor_.reset();
}

void TerminalDisplay::move_to(CellPosition at) {
    if (cursor_ == at) return;
    pending_ += cursor_position(at);
    cursor_ = at;
}

void TerminalDisplay::put_glyphs(CellPosition at, std::string_view bytes) {
    move_to(at);
    for (const char c : bytes) append_glyph(pending_, static_cast<unsigned char>(c), charset_);
    const int next = at.column + static_cast<int>(bytes.size());
    // At the last column terminals differ in where they leave the cursor.
    if (next <= size_.width) {
        cursor_ = CellPosition{at.row, next};
    } else {
        cursor_.reset();
    }
}

void TerminalDisplay::blank_rows(int first, int last) {
    if (first == 1 && last == size_.height) {
        pending_ += kEraseScreen;
        return;
    }
    for (int row = first; row <= last; ++row) {
        move_to({row, 1});
        pending_ += kEraseLine;
    }
}

void TerminalDisplay::scroll_text_window() {
    const int last = size_.height - 1;
    if (last < 2) {
        blank_rows(1, last);
        return;
    }
    // An index on the scroll region's last row scrolls the region alone.
    move_to({last, 1});
    pending_ += kIndex;
}

void TerminalDisplay::place_cursor(CellPosition at) { move_to(at); }

void TerminalDisplay::set_cursor_visibility(CursorVisibility visibility) {
    if (visibility_ == visibility) return;
    visibility_ = visibility;
    pending_ += visibility == CursorVisibility::shown ? kCursorShown : kCursorHidden;
}

void TerminalDisplay::bell() { pending_ += '\a'; }

void TerminalDisplay::write_direct(std::string_view bytes) {
    // Direct output wraps at the screen's edge, as the console's own output
    // does, so that a report wider than a narrow terminal is not cut off.
    if (taken_over_) pending_ += kAutowrapOn;
    pending_ += bytes;
    if (taken_over_) pending_ += kAutowrapOff;
    cursor_.reset();
}

void TerminalDisplay::flush() { drain_output(fd_, pending_); }

void TerminalDisplay::end(CellPosition cursor) {
    if (taken_over_) {
        taken_over_ = false;
        pending_ += kFullScrollRegion;
        pending_ += kAutowrapOn;
        pending_ += kNormalRendition;
        pending_ += cursor_position(cursor);
        pending_ += kCursorShown;
        cursor_.reset();
        visibility_ = CursorVisibility::shown;
    }
    drain_output(fd_, pending_);
}

}  // namespace wendrak
