// Draws the program's screens as SVG pictures for the README: the real
// program runs on a pty of 80 x 25, and what it drew is read back through
// the terminal emulator of the tests.
//   screen_pictures FOLDER
// writes screen_question.svg, screen_printer.svg and screen_error.svg there.
// The runs take place in a fresh folder under short relative names, so that
// the pictures come out the same on every machine.
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "docs/tools/screen_picture.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::pictures {

namespace {

using test_support::ProgramOptions;
using test_support::ProgramRun;

constexpr int kRows = 25;
constexpr int kColumns = 80;
const std::string kGoAheadText = "Press any key to continue...";

// The same locale on every machine: code page 437 glyphs as UTF-8.
ProgramOptions options_in(const test_support::TempDir& dir, std::vector<std::string> arguments) {
    ProgramOptions options;
    options.directory = dir.path();
    options.arguments = std::move(arguments);
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    options.rows = kRows;
    options.columns = kColumns;
    return options;
}

void wait_for(ProgramRun& run, const std::string& text) {
    if (!run.wait_for_text(text)) throw std::runtime_error("the program never showed \"" + text + "\"");
}

void expect_status(int status, int expected) {
    if (status != expected) {
        throw std::runtime_error("the program ended with status " + std::to_string(status) + ", not " +
                                 std::to_string(expected));
    }
}

void save_picture(const ProgramRun& run, const std::string& path, std::string_view title) {
    test_support::VtermScreen screen(kRows, kColumns);
    screen.feed(run.terminal_output());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << screen_picture_svg(screen, title);
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The sample report converted, the print question, then yes and the printer instructions.
void draw_print_road(const std::string& folder) {
    test_support::TempDir dir;
    const std::string sample = std::string(WENDRAK_SOURCE_DIR) + "/examples/report.txt";
    test_support::write_file(dir.file("report.txt"), test_support::read_file(sample));
    test_support::PtyPair printer;
    ProgramOptions options = options_in(dir, {"report.txt", "report.prn"});
    options.environment.emplace_back("WENDRAK_LPT1", printer.slave_path());
    ProgramRun run(options);
    wait_for(run, test_support::kQuestionText);
    save_picture(run, folder + "/screen_question.svg",
                 "wendrak: the run announced, PROCESSING COMPLETE and the print question");
    run.send("y");
    wait_for(run, kGoAheadText);
    save_picture(run, folder + "/screen_printer.svg", "wendrak: the printer instructions after the answer Y");
    run.send(" ");
    wait_for(run, "PRINTING COMPLETE");
    expect_status(run.wait_exit(), 0);
}

// A missing input file: the error report and the key prompt.
void draw_error_report(const std::string& folder) {
    test_support::TempDir dir;
    ProgramRun run(options_in(dir, {"missing.txt", "report.prn"}));
    wait_for(run, test_support::kKeyPromptText);
    save_picture(run, folder + "/screen_error.svg",
                 "wendrak: the error report for a missing input file and the key prompt");
    expect_status(test_support::type_keys_until_exit(run), 1);
}

}  // namespace

}  // namespace wendrak::pictures

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: screen_pictures FOLDER\n";
        return 2;
    }
    try {
        wendrak::pictures::draw_print_road(argv[1]);
        wendrak::pictures::draw_error_report(argv[1]);
    } catch (const std::exception& failure) {
        std::cerr << "screen_pictures: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
