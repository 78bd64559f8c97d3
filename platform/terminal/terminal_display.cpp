#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <string>

#include "platform/signals/crash_signals.h"
#include "platform/terminal/host_display.h"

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

std::string blank_row(int width) { return std::string(static_cast<std::size_t>(width), ' '); }

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, DisplaySize size, GlyphCharset charset)
    : fd_(fd),
      output_(fd),
      size_(size),
      terminal_(size),
      charset_(charset),
      picture_(static_cast<std::size_t>(size.height), blank_row(size.width)) {}

TerminalDisplay::~TerminalDisplay() {
    if (!taken_over_) return;
    remove_terminal_claim(*this);
    forget_screen_for_crash();
}

// The terminal is not asked where its cursor is (the answer would cost a
// round trip at every start); the shell's prompt is taken to stand on the
// bottom row, which the first screen operation makes room above.
CellPosition TerminalDisplay::cursor_at_start() const { return {size_.height, 1}; }

int TerminalDisplay::rows_shown() const { return std::min(size_.height, terminal_.height); }
int TerminalDisplay::columns_shown() const { return std::min(size_.width, terminal_.width); }
// The last row of the text window that the terminal shows.
int TerminalDisplay::window_bottom() const { return std::min(size_.height - 1, terminal_.height); }

void TerminalDisplay::start() {
    if (taken_over_) return;
    taken_over_ = true;
    enter_modes();
    add_terminal_claim(*this);
    keep_screen_for_crash(output_.fd());
}

void TerminalDisplay::enter_modes() {
    pending_ += kNormalRendition;
    pending_ += kAutowrapOff;
    set_scroll_region();
}

void TerminalDisplay::set_scroll_region() {
    // A text window of one row cannot be a scroll region; it is scrolled by
    // blanking it instead.
    const int bottom = window_bottom();
    pending_ += bottom >= 2 ? scroll_region(1, bottom) : std::string(kFullScrollRegion);
    // Setting the scroll region homes the cursor on some terminals, not on others.
    cursor_.reset();
}

void TerminalDisplay::move_to(CellPosition at) {
    if (cursor_ == at) return;
    pending_ += cursor_position(at);
    cursor_ = at;
}

void TerminalDisplay::draw_glyphs(CellPosition at, std::string_view bytes) {
    if (at.row > rows_shown() || at.column > columns_shown()) return;
    bytes = bytes.substr(0, static_cast<std::size_t>(columns_shown() - at.column + 1));
    move_to(at);
    for (const char c : bytes) append_glyph(pending_, static_cast<unsigned char>(c), charset_);
    const int next = at.column + static_cast<int>(bytes.size());
    // At the last column terminals differ in where they leave the cursor.
    if (next <= terminal_.width) {
        cursor_ = CellPosition{at.row, next};
    } else {
        cursor_.reset();
    }
}

void TerminalDisplay::draw_row(int row) {
    if (row > rows_shown()) return;
    move_to({row, 1});
    pending_ += kEraseLine;
    const std::string& cells = picture_[static_cast<std::size_t>(row - 1)];
    const std::size_t end = cells.find_last_not_of(' ');
    if (end != std::string::npos) draw_glyphs({row, 1}, std::string_view(cells).substr(0, end + 1));
}

void TerminalDisplay::put_glyphs(CellPosition at, std::string_view bytes) {
    std::string& cells = picture_[static_cast<std::size_t>(at.row - 1)];
    const auto from = static_cast<std::size_t>(at.column - 1);
    cells.replace(from, std::min(bytes.size(), cells.size() - from), bytes.substr(0, cells.size() - from));
    draw_glyphs(at, bytes);
}

void TerminalDisplay::blank_rows(int first, int last) {
    for (int row = first; row <= last; ++row) picture_[static_cast<std::size_t>(row - 1)] = blank_row(size_.width);
    if (first == 1 && last == size_.height) {
        pending_ += kEraseScreen;
        return;
    }
    for (int row = first; row <= std::min(last, rows_shown()); ++row) {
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
    std::rotate(picture_.begin(), picture_.begin() + 1, picture_.begin() + last);
    picture_[static_cast<std::size_t>(last - 1)] = blank_row(size_.width);
    const int bottom = window_bottom();
    if (bottom < 2) {
        draw_row(1);
        return;
    }
    // An index on the scroll region's last row scrolls the region alone.
    move_to({bottom, 1});
    pending_ += kIndex;
    // A text window taller than the terminal brings its next row into sight.
    if (bottom < last) draw_row(bottom);
}

void TerminalDisplay::place_cursor(CellPosition at) {
    placed_ = at;
    move_to({std::min(at.row, terminal_.height), std::min(at.column, terminal_.width)});
}

void TerminalDisplay::set_cursor_visibility(CursorVisibility visibility) {
    if (visibility_ == visibility) return;
    visibility_ = visibility;
    pending_ += visibility == CursorVisibility::shown ? kCursorShown : kCursorHidden;
}

void TerminalDisplay::bell() { pending_ += '\a'; }

void TerminalDisplay::write_direct(std::string_view bytes) {
    // The model puts the console's own text into cells; bytes that come
    // this way are written as they are.
    pending_ += bytes;
    cursor_.reset();
}

void TerminalDisplay::write_out() {
    TerminalEventsHeld held;
    output_.drain(pending_);
}

void TerminalDisplay::flush() {
    write_out();
    // The terminal has the whole update: a stop or resize that came in
    // meanwhile is acted on now.
    handle_terminal_events();
}

void TerminalDisplay::redraw() {
    pending_ += kEraseScreen;
    for (int row = 1; row <= rows_shown(); ++row) draw_row(row);
    if (visibility_ == CursorVisibility::shown) place_cursor(placed_);
    write_out();
}

void TerminalDisplay::give_back() {
    // The shell gets the terminal as the end would leave it, with the cursor
    // where the last output put it.
    pending_ += kTerminalGiveBack;
    write_out();
}

void TerminalDisplay::take_again() {
    // The terminal may have changed its size while the run was stopped.
    if (const auto now = current_terminal_size(fd_)) terminal_ = *now;
    enter_modes();
    if (visibility_) pending_ += *visibility_ == CursorVisibility::shown ? kCursorShown : kCursorHidden;
    redraw();
}

void TerminalDisplay::resized() {
    if (const auto now = current_terminal_size(fd_)) terminal_ = *now;
    set_scroll_region();
    redraw();
}

void TerminalDisplay::end(CellPosition cursor) {
    if (taken_over_) {
        taken_over_ = false;
        remove_terminal_claim(*this);
        forget_screen_for_crash();
        pending_ += kFullScrollRegion;
        pending_ += kAutowrapOn;
        pending_ += kNormalRendition;
        if (cursor.row <= terminal_.height) {
            pending_ += cursor_position({cursor.row, std::min(cursor.column, terminal_.width)});
        } else {
            // Output ended below the rows the terminal shows: the shell's
            // prompt gets a row of its own below them.
            pending_ += cursor_position({terminal_.height, 1});
            pending_ += "\r\n";
        }
        pending_ += kCursorShown;
        cursor_.reset();
        visibility_ = CursorVisibility::shown;
    }
    write_out();
}

}  // namespace wendrak
