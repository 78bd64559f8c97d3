#pragma once

#include <optional>
#include <string>

#include "console/display.h"
#include "platform/cp437_glyphs.h"

namespace wendrak {

/// The screen on a terminal, driven with the ECMA-48 and DEC sequences that
/// every terminal in use understands, so that TERM is never consulted. While
/// the display is taken over, autowrap is off, the scroll region is the text
/// window, and the rendition is the normal one (attribute 07h).
class TerminalDisplay final : public Display {
public:
    /// A display of the given size writing to the terminal on fd.
    TerminalDisplay(int fd, DisplaySize size, GlyphCharset charset);
    ~TerminalDisplay() override = default;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    DisplaySize size() const override { return size_; }
    OutputMode output_mode() const override { return OutputMode::console; }
    CellPosition cursor_at_start() const override;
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

private:
    void move_to(CellPosition at);

    int fd_;
    DisplaySize size_;
    GlyphCharset charset_;
    std::string pending_;
    bool taken_over_ = false;
    // Where the terminal's cursor is, when known; writing into the last
    // column or direct bytes leave it unknown.
    std::optional<CellPosition> cursor_;
    std::optional<CursorVisibility> visibility_;
};

}  // namespace wendrak
