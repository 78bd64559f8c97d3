#pragma once

#include <string>

#include "platform/terminal/display.h"
#include "platform/terminal/screen_output.h"

namespace wendrak {

/// Standard output when it is not the terminal: the screen text arrives as
/// a byte stream and nothing is drawn. Write failures are ignored.
class RedirectedDisplay final : public Display {
public:
    /// A stream display writing to fd.
    explicit RedirectedDisplay(int fd);

    /// The stream has no size of its own; the fit check takes the standard display's.
    DisplaySize size() const override { return DisplaySize{}; }
    OutputMode output_mode() const override { return OutputMode::redirected; }
    CellPosition cursor_at_start() const override { return {1, 1}; }
    void start() override {}
    void put_glyphs(CellPosition, std::string_view) override {}
    void blank_rows(int, int) override {}
    void scroll_text_window() override {}
    void place_cursor(CellPosition) override {}
    void set_cursor_visibility(CursorVisibility) override {}
    void bell() override;
    void write_direct(std::string_view bytes) override;
    void flush() override;
    void end(CellPosition cursor) override;

private:
    ScreenOutput output_;
    std::string pending_;
};

}  // namespace wendrak
