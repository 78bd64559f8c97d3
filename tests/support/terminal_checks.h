#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include "tests/support/run_program.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::test_support {

/// The terminal as the user would find it: line editing, echo and the
/// signal keys back on, the cursor shown, the whole screen scrolling.
inline void expect_terminal_restored(const ProgramRun& run, const VtermScreen& screen) {
    const termios modes = run.terminal_modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(modes.c_iflag & ICRNL);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_TRUE(screen.autowrap());
    EXPECT_EQ((ScrollRegion{1, screen.rows()}), screen.scroll_region());
    EXPECT_TRUE(screen.pen_is_normal());
}

}  // namespace wendrak::test_support
