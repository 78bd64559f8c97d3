#pragma once

#include <string>
#include <vector>

#include "platform/terminal/display.h"

namespace wendrak {

/// The display's test double, held in memory: W x H cells of screen bytes, a
/// cursor and a record of the bell and the direct bytes. Tests read it back
/// to see what the screen model drew.
class FakeDisplay final : public Display {
public:
    /// A blank display; the cursor at start stands where `start_cursor` says.
    FakeDisplay(DisplaySize size, OutputMode mode, CellPosition start_cursor);

    DisplaySize size() const override { return size_; }
    OutputMode output_mode() const override { return mode_; }
    CellPosition cursor_at_start() const override { return start_cursor_; }
    void start() override;
    void put_glyphs(CellPosition at, std::string_view bytes) override;
    void blank_rows(int first, int last) override;
    void scroll_text_window() override;
    void place_cursor(CellPosition at) override;
    void set_cursor_visibility(CursorVisibility visibility) override;
    void bell() override;
    void write_direct(std::string_view bytes) override;
    void flush() override;
    void end(CellPosition cursor) override;

    /// The screen byte shown in a cell (20h when blank).
    unsigned char cell(int row, int column) const;
    /// The W bytes of a row.
    std::string row_bytes(int row) const;
    /// A row without its trailing blanks.
    std::string row_text(int row) const;
    /// Where the display's cursor was last placed.
    CellPosition cursor() const { return cursor_; }
    /// Whether the cursor is shown.
    CursorVisibility cursor_visibility() const { return visibility_; }
    /// How often the bell sounded.
    int bells() const { return bells_; }
    /// Every byte written to standard output, bells and direct writes.
    const std::string& output() const { return output_; }
    /// True from start to end.
    bool taken_over() const { return taken_over_; }
    /// How often the display was taken over and given back.
    int starts() const { return starts_; }
    int ends() const { return ends_; }
    /// Bytes handed to the display since the last flush.
    bool has_unflushed_output() const { return unflushed_; }

private:
    std::string& row_cells(int row);

    DisplaySize size_;
    OutputMode mode_;
    CellPosition start_cursor_;
    std::vector<std::string> rows_;
    CellPosition cursor_;
    CursorVisibility visibility_ = CursorVisibility::shown;
    int bells_ = 0;
    std::string output_;
    bool taken_over_ = false;
    int starts_ = 0;
    int ends_ = 0;
    bool unflushed_ = false;
};

}  // namespace wendrak
