#include "frame/error_report.h"

#include <chrono>
#include <thread>

#include "console/keyboard.h"
#include "console/screen.h"
#include "runtime/message_catalogue.h"
#include "runtime/report_text.h"

namespace wendrak {

namespace {

// The moment before the key wait that lets keys typed while the report
// appeared be seen, and then thrown away.
constexpr auto kPromptPause = std::chrono::milliseconds(500);

void write_line_end(Screen& screen) { screen_write_direct(screen, "\r\n"); }

}  // namespace

void write_error_report(Screen& screen, ErrorCode code, CallSite site) {
    write_line_end(screen);
    screen_write_direct(screen, error_report_line(code, site));
    write_line_end(screen);
}

void write_fatal_report(Screen& screen, int n) {
    screen_write_direct(screen, fatal_report_text(n));
}

void wait_return_key(Screen& screen, Keyboard& keyboard) {
    if (!stdin_is_console(keyboard) || !stdout_is_console(screen)) return;
    write_line_end(screen);
    screen_write_direct(screen, message_text(message::hit_any_key));
    std::this_thread::sleep_for(kPromptPause);
    discard_waiting_keys(keyboard);
    wait_one_key(keyboard);
    write_line_end(screen);
}

}  // namespace wendrak
