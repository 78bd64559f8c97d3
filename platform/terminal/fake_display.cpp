/*
 * Keeps the screen in memory as one string per row, so that a test can read back what was drawn.
 * Drawing takes effect at once and only marks the output as unflushed; flush clears that mark, as
 * does the end of a takeover. Bells and direct bytes go to a record of their own and leave the
 * cells alone.
 */
#include "platform/terminal/fake_display.h"

#include <stdexcept>

namespace wendrak {

FakeDisplay::FakeDisplay(DisplaySize size, OutputMode mode, CellPosition start_cursor)
    : size_(size),
      mode_(mode),
      start_cursor_(start_cursor),
      rows_(static_cast<std::size_t>(size.height), std::string(static_cast<std::size_t>(size.width), ' ')),
      cursor_(start_cursor) {}

// The model never draws outside the grid; a test that makes it do so fails loudly.
std::string& FakeDisplay::row_cells(int row) {
    if (row < 1 || row > size_.height) throw std::out_of_range("row outside the display");
    return rows_[static_cast<std::size_t>(row - 1)];
}

void FakeDisplay::start() {
    taken_over_ = true;
    ++starts_;
}

void FakeDisplay::put_glyphs(CellPosition at, std::string_view bytes) {
    // On 80 columns, two bytes at column 79 give 78 + 2 = 80 and fit; at column 80 they give 81
    // and throw. Without this check, replace would lengthen the row.
    if (at.column < 1 || at.column - 1 + static_cast<int>(bytes.size()) > size_.width) {
        throw std::out_of_range("glyphs past the last column");
    }
    row_cells(at.row).replace(static_cast<std::size_t>(at.column - 1), bytes.size(), bytes);
    unflushed_ = true;
}

void FakeDisplay::blank_rows(int first, int last) {
    for (int row = first; row <= last; ++row) row_cells(row).assign(static_cast<std::size_t>(size_.width), ' ');
    unflushed_ = true;
}

void FakeDisplay::scroll_text_window() {
    const int last = size_.height - 1;
    // Going downwards reads each row before it is overwritten: with height 25, rows 2..24 move to
    // 1..23.
    for (int row = 1; row < last; ++row) row_cells(row) = row_cells(row + 1);
    row_cells(last).assign(static_cast<std::size_t>(size_.width), ' ');
    unflushed_ = true;
}

void FakeDisplay::place_cursor(CellPosition at) {
    if (at.row < 1 || at.row > size_.height || at.column < 1 || at.column > size_.width) {
        throw std::out_of_range("cursor outside the display");
    }
    cursor_ = at;
    unflushed_ = true;
}

void FakeDisplay::set_cursor_visibility(CursorVisibility visibility) {
    visibility_ = visibility;
    unflushed_ = true;
}

void FakeDisplay::bell() {
    ++bells_;
    output_ += '\a';
    unflushed_ = true;
}

void FakeDisplay::write_direct(std::string_view bytes) {
    output_ += bytes;
    unflushed_ = true;
}

void FakeDisplay::flush() { unflushed_ = false; }

void FakeDisplay::end(CellPosition cursor) {
    // Without a takeover under way, the cursor and the count of ends stay as they are.
    if (!taken_over_) return;
    taken_over_ = false;
    ++ends_;
    cursor_ = cursor;
    visibility_ = CursorVisibility::shown;
    unflushed_ = false;
}

unsigned char FakeDisplay::cell(int row, int column) const {
    return static_cast<unsigned char>(rows_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1)));
}

std::string FakeDisplay::row_bytes(int row) const { return rows_.at(static_cast<std::size_t>(row - 1)); }

std::string FakeDisplay::row_text(int row) const {
    std::string text = row_bytes(row);
    // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace wendrak
