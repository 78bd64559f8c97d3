/*
 * Asks on the screen whether to print and, on yes, reads the finished output file back line by
 * line into the printer. The conversion must have closed its channels first, since channel 1, its
 * input, is opened again here on its output. One key wait serves both the question and the pause
 * before printing.
 */
#include "app/program.h"
#include "channels/line_input.h"
#include "channels/printer.h"

namespace wendrak {

namespace {

constexpr int kPrintChannel = 1;

// Polls until a key comes; between polls the keyboard waits for input
// without spinning, and a key still ends the wait at once.
std::string wait_for_key(Run& run) {
    std::string key;
    for (;;) {
        key = poll_key(run.keyboard);
        if (!key.empty()) return key;
        await_key(run.keyboard);
    }
}

}  // namespace

void print_pass(Run& run, Program& program) {
    print_line(run.screen, "");
    print_line(run.screen, "Would You Like To Print This File [Y/N]");
    program.answer = wait_for_key(run);
    // Any other key counts as no; the question is not repeated.
    if (program.answer != "Y" && program.answer != "y") return;

    beep(run.screen);
    print_line(run.screen, "");
    print_line(run.screen, "Make sure your printer is on and align the paper to the top of forms.");
    print_line(run.screen, "(WENDrak will start printing on line 7.)");
    print_line(run.screen, "");
    print_line(run.screen, "Press any key to continue...");
    // Which key comes does not matter, so the result is dropped.
    wait_for_key(run);
    print_line(run.screen, "PRINTING...");

    open_channel(run.channels, program.output_name, kPrintChannel, kDefaultRecordLength, kModeInput);
    while (!at_end(run.channels, kPrintChannel)) {
        program.current_line = read_line(run.channels, kPrintChannel);
        print_line(run.channels.printer, program.current_line);
    }
    close_all(run.channels);
    print_line(run.screen, "PRINTING COMPLETE");
}

}  // namespace wendrak
