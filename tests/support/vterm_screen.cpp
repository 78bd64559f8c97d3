/*
 * Feeds the same output bytes to two libvterm instances and answers queries from what they hold
 * afterwards. The first renders cells, cursor and pen, and reports cursor visibility and bells
 * through callbacks. The second is used as a bare parser whose CSI callback records autowrap and
 * the scroll region. Both must see the same bytes in the same order and the same size changes, or
 * the recorded modes drift from the picture. Callers count rows and columns from 1, libvterm from
 * 0, so positions are converted where they cross over.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <stdexcept>

#include "platform/terminal/cp437_glyphs.h"

namespace wendrak::test_support {

// The emulator proper: screen, cursor, bell.
struct VtermScreen::Emulator {
    // Owns the screen and state below: they belong to this instance and go with it in vterm_free.
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    int bells = 0;
    bool cursor_visible = true;

    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible = value->boolean != 0;
        // Accepts the ignored properties too, because libvterm applies a property only when the
        // callback returns nonzero.
        return 1;
    }
    static int on_bell(void* user) {
        ++static_cast<Emulator*>(user)->bells;
        return 1;
    }
};

// libvterm keeps autowrap and the scroll region to itself, so a second
// instance parses the same bytes and records the mode sequences it sees.
struct VtermScreen::ModeLog {
    VTerm* parser = nullptr;
    int rows = 0;
    bool autowrap = true;
    ScrollRegion region;

    static int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                      char command, void* user) {
        auto& log = *static_cast<ModeLog*>(user);
        // An intermediate byte makes a different command with the same final letter: CSI ... $ r
        // changes attributes in a rectangle, not the scroll region.
        if (intermed != nullptr && intermed[0] != '\0') return 1;
        const bool dec_private = leader != nullptr && leader[0] == '?';
        if (dec_private && (command == 'h' || command == 'l')) {
            // One sequence can set several modes: ESC[?7;25l turns autowrap off here, while 25,
            // the cursor, is left to the emulator.
            for (int i = 0; i < argcount; ++i) {
                if (CSI_ARG(args[i]) == 7) log.autowrap = command == 'h';
            }
        } else if ((leader == nullptr || leader[0] == '\0') && command == 'r') {
            // Missing arguments mean the whole screen. With 25 rows, ESC[r gives 1 to 25,
            // ESC[5;99r is cut to 5 to 25, and ESC[5;5r leaves the old region standing.
            const long top = argcount > 0 ? CSI_ARG_OR(args[0], 1) : 1;
            long bottom = argcount > 1 ? CSI_ARG_OR(args[1], log.rows) : log.rows;
            if (bottom > log.rows) bottom = log.rows;
            // Like the terminals, a region of fewer than two rows is refused.
            if (top >= 1 && top < bottom) log.region = {static_cast<int>(top), static_cast<int>(bottom)};
        }
        return 1;
    }
};

VtermScreen::VtermScreen(int rows, int columns)
    : rows_(rows), columns_(columns), emulator_(std::make_unique<Emulator>()), modes_(std::make_unique<ModeLog>()) {
    emulator_->vt = vterm_new(rows, columns);
    vterm_set_utf8(emulator_->vt, 1);
    emulator_->screen = vterm_obtain_screen(emulator_->vt);
    emulator_->state = vterm_obtain_state(emulator_->vt);
    // Static because libvterm keeps the pointer to the table; what differs per screen travels in
    // the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = Emulator::on_termprop;
        c.bell = Emulator::on_bell;
        return c;
    }();
    vterm_screen_set_callbacks(emulator_->screen, &callbacks, emulator_.get());
    // Comes after the callbacks are set, so that the properties the reset announces reach them.
    vterm_screen_reset(emulator_->screen, 1);

    modes_->rows = rows;
    modes_->region = {1, rows};
    modes_->parser = vterm_new(rows, columns);
    vterm_set_utf8(modes_->parser, 1);
    static const VTermParserCallbacks parser_callbacks = [] {
        VTermParserCallbacks c{};
        c.csi = ModeLog::on_csi;
        return c;
    }();
    // Takes the place that libvterm's own state layer would occupy, so no state or screen may be
    // obtained from this instance.
    vterm_parser_set_callbacks(modes_->parser, &parser_callbacks, modes_.get());
}

VtermScreen::~VtermScreen() {
    vterm_free(emulator_->vt);
    vterm_free(modes_->parser);
}

// Bytes may be split anywhere, even inside an escape sequence or a UTF-8 character, since each
// instance keeps its unfinished input between calls.
void VtermScreen::feed(std::string_view bytes) {
    vterm_input_write(emulator_->vt, bytes.data(), bytes.size());
    vterm_input_write(modes_->parser, bytes.data(), bytes.size());
    vterm_screen_flush_damage(emulator_->screen);
}

void VtermScreen::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(emulator_->vt, rows, columns);
    vterm_screen_flush_damage(emulator_->screen);
    vterm_set_size(modes_->parser, rows, columns);
    modes_->rows = rows;
    modes_->region = {1, rows};
}

char32_t VtermScreen::cell(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) throw std::out_of_range("cell outside the terminal");
    VTermScreenCell c{};
    vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &c);
    // A cell never written holds 0 and so compares equal to one holding a written space.
    return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
}

bool VtermScreen::cell_has_normal_rendition(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &c);
    return c.attrs.bold == 0 && c.attrs.underline == 0 && c.attrs.italic == 0 && c.attrs.blink == 0 &&
           c.attrs.reverse == 0 && c.attrs.strike == 0 && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) &&
           VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
}

std::string VtermScreen::row_text(int row) const {
    std::string text;
    // Length in bytes up to the last nonblank character, so inner blanks stay and the cut never
    // splits a character: for "A é" it goes from 1 to 4.
    std::size_t kept = 0;
    for (int column = 1; column <= columns_; ++column) {
        const char32_t code = cell(row, column);
        append_utf8(text, code);
        if (code != U' ') kept = text.size();
    }
    text.resize(kept);
    return text;
}

TerminalCell VtermScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(emulator_->state, &pos);
    return {pos.row + 1, pos.col + 1};
}

bool VtermScreen::cursor_visible() const { return emulator_->cursor_visible; }

int VtermScreen::bells() const { return emulator_->bells; }

bool VtermScreen::autowrap() const { return modes_->autowrap; }

ScrollRegion VtermScreen::scroll_region() const { return modes_->region; }

bool VtermScreen::pen_is_normal() const {
    VTermValue value{};
    for (const VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                                 VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE}) {
        vterm_state_get_penattr(emulator_->state, attr, &value);
        // Underline is a number, since it has several styles; the other attributes are booleans in
        // the same union.
        if (attr == VTERM_ATTR_UNDERLINE ? value.number != 0 : value.boolean != 0) return false;
    }
    vterm_state_get_penattr(emulator_->state, VTERM_ATTR_FOREGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
    vterm_state_get_penattr(emulator_->state, VTERM_ATTR_BACKGROUND, &value);
    return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

}  // namespace wendrak::test_support
