// The print road end to end: the real program on a pty asks the print
// question, and on Y sends the output file to a printer that is a second
// pty (or a device that fails in a known way).
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include <string>
#include <vector>

#include "tests/support/fifo_reader.h"
#include "tests/support/print_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/vterm_screen.h"

namespace wendrak::test_support {
namespace {

using namespace std::string_literals;

// What reached the printer pty: everything the program sent, up to a mark
// that the test itself writes after the program has ended.
std::string printed(PtyPair& printer) {
    const std::string mark = "\x01MARK";
    if (write(printer.slave(), mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return "(no mark)";
    std::string got = printer.read_until(mark);
    return got.size() >= mark.size() ? got.substr(0, got.size() - mark.size()) : "(incomplete) " + got;
}

TEST(PrintRoad, PrintsTheOutputFileAndShowsEveryStep) {
    PtyPair printer;
    PrintRun run(kWorkedExample, printer.slave_path());
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send("\x1b[A");  // any key, a long one too
    EXPECT_EQ(0, run.program->wait_exit());
    EXPECT_EQ(kPrintedExample, printed(printer));

    const auto screen = run.screen();
    const std::vector<std::string> rows = {
        "PROCESSING COMPLETE",
        "",
        kQuestion,
        "",
        "Make sure your printer is on and align the paper to the top of forms.",
        "(WENDrak will start printing on line 7.)",
        "",
        kGoAhead,
        "PRINTING...",
        "PRINTING COMPLETE",
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], screen->row_text(5 + i)) << "row " << 5 + i;
    EXPECT_EQ("", screen->row_text(15));
    EXPECT_EQ(1, screen->bells());
}

TEST(PrintRoad, EmptyOutputFileSendsNothingAndStillReportsPrinting) {
    PtyPair printer;
    PrintRun run("", printer.slave_path());
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("Y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send("x");
    EXPECT_EQ(0, run.program->wait_exit());
    EXPECT_EQ("", printed(printer));
    const auto screen = run.screen();
    EXPECT_EQ("PRINTING...", screen->row_text(13));
    EXPECT_EQ("PRINTING COMPLETE", screen->row_text(14));
}

TEST(PrintRoad, EveryOtherAnswerEndsWithoutPrinting) {
    const std::string answers[] = {"N", "n", "\r", "\x1b", " ", "\x1by", "\x1b[A", "\x03"};
    for (const std::string& answer : answers) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        PtyPair printer;
        PrintRun run(kWorkedExample, printer.slave_path());
        ASSERT_TRUE(run.program->wait_for_text(kQuestion));
        run.program->send(answer);
        EXPECT_EQ(0, run.program->wait_exit());
        EXPECT_EQ("", printed(printer));
        const auto screen = run.screen();
        EXPECT_EQ(kQuestion, screen->row_text(7));
        EXPECT_EQ("", screen->row_text(8));
        EXPECT_EQ(0, screen->bells());
    }
}

TEST(PrintRoad, KeysTypedAheadAnswerTheQuestionAndTheGoAhead) {
    PtyPair printer;
    PrintRun run(kWorkedExample, printer.slave_path());
    // Once the program has started its screen the keyboard is its own; the
    // two keys wait there, unechoed, for the two waits, and what follows
    // them is left for the shell.
    ASSERT_TRUE(run.program->wait_for_text("PROCESSING"));
    const std::string after = "echo X\r";
    run.program->send("YY" + after);
    EXPECT_EQ(0, run.program->wait_exit());
    EXPECT_EQ(after, run.program->take_unread_input(after.size()));
    EXPECT_EQ(kPrintedExample, printed(printer));
    const auto screen = run.screen();
    EXPECT_EQ("PRINTING COMPLETE", screen->row_text(14));
    EXPECT_EQ(std::string::npos, run.program->terminal_output().find("YY"));
}

// A report long enough that the printer's line fills up while it prints.
std::string long_report() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::string(60, static_cast<char>('A' + i % 26)) + "\r\n";
    return text;
}

TEST(PrintRoad, PrinterOutOfPaper) {
    PrintRun run(kWorkedExample, "/dev/full");
    EXPECT_EQ(1, print_until_failure(run, print_report("Out of paper")));
}

TEST(PrintRoad, PrinterMissing) {
    PrintRun run(kWorkedExample, "/dev/no-such-printer");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
}

TEST(PrintRoad, PrintsToAFifoWhileItsReaderIsThere) {
    TempDir folder;
    FifoReader printer(folder.file("lpt1"));
    PrintRun run(kWorkedExample, printer.path());
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send(" ");
    EXPECT_EQ(0, run.program->wait_exit());
    EXPECT_EQ(kPrintedExample, printer.read_to_end());
}

TEST(PrintRoad, RelativePrinterPathIsTakenFromTheWorkingDirectory) {
    for (const char* name : {"./lpt", "lpt"}) {
        SCOPED_TRACE(name);
        PrintRun run(kWorkedExample, name);
        FifoReader printer(run.directory.file("lpt"));
        EXPECT_TRUE(print_to_completion(run));
        EXPECT_EQ(kPrintedExample, printer.read_to_end());
    }
    // A device node up from the working directory (".." at the root stays
    // there): /dev/full is a printer out of paper.
    PrintRun run(kWorkedExample, "../../../../../../../../dev/full");
    EXPECT_EQ(1, print_until_failure(run, print_report("Out of paper")));
}

TEST(PrintRoad, PrinterFifoWithoutReader) {
    TempDir folder;
    FifoReader(folder.file("lpt1")).close();
    PrintRun run(kWorkedExample, folder.file("lpt1"));
    EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
}

TEST(PrintRoad, MisTypedBusyLimitIsNoticedAtTheFirstLine) {
    PtyPair printer;
    PrintRun run(kWorkedExample, printer.slave_path(), "-1");
    EXPECT_EQ(1, print_until_failure(run, print_report("Device unavailable")));
    EXPECT_EQ("", printed(printer));
}

TEST(PrintRoad, PrinterLineHungUpAfterTheFirstBytes) {
    PtyPair printer;
    const std::string text = long_report();
    PrintRun run(text, printer.slave_path());
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("Y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send(" ");
    // The lines before the failure reach the printer as they were sent.
    EXPECT_EQ(text.substr(0, 6200), printer.read_count(6200));
    printer.hang_up();
    ASSERT_TRUE(run.program->wait_for_text(print_report("Device I/O error")));
    EXPECT_EQ(1, answer_key_prompt(*run.program));
}

TEST(PrintRoad, PrinterHeldLongerThanTheLimit) {
    PtyPair printer;
    const std::string text = long_report();
    PrintRun run(text, printer.slave_path(), "0.3");
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("Y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send(" ");
    const std::string first = printer.read_count(6200);
    // The line is held once more bytes are on their way, so that some are held back.
    ASSERT_TRUE(printer.wait_master_readable(1));
    printer.hold_output();
    ASSERT_TRUE(run.program->wait_for_text(print_report("Device timeout")));
    EXPECT_EQ(1, answer_key_prompt(*run.program));
    // Everything sent before the printer stopped taking bytes is there, in order.
    printer.release_output();
    const std::string received = first + printed(printer);
    EXPECT_GT(received.size(), 6200u);
    EXPECT_LT(received.size(), text.size());
    EXPECT_EQ(text.substr(0, received.size()), received);
}

TEST(PrintRoad, TerminationSignalEndsTheWaitForABusyPrinter) {
    PtyPair printer;
    printer.hold_output();
    PrintRun run(kWorkedExample, printer.slave_path());  // the limit is 30 s
    ASSERT_TRUE(run.program->wait_for_text(kQuestion));
    run.program->send("Y");
    ASSERT_TRUE(run.program->wait_for_text(kGoAhead));
    run.program->send(" ");
    ASSERT_TRUE(run.program->wait_for_text("PRINTING..."));
    run.program->signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, run.program->wait_exit(std::chrono::seconds(5)));
    const termios modes = run.program->terminal_modes();
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
}

TEST(PrintRoad, KeysFromAFile) {
    struct Case {
        std::string keys;
        std::string printed;
        bool printing_shown;
    };
    const Case cases[] = {
        {"y\r", kPrintedExample, true},
        {"Yn", kPrintedExample, true},
        {"\r\n", "", false},
        {"y", "", false},  // the keys end at the go-ahead: the run ends in order
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        PtyPair printer;
        TempDir directory;
        write_file(directory.file("in.txt"), kWorkedExample);
        ProgramOptions options;
        options.arguments = {"in.txt", "out.prn"};
        options.directory = directory.path();
        options.environment = {{"WENDRAK_LPT1", printer.slave_path()}};
        const ProgramResult result = run_without_terminal(options, &c.keys);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ(c.printed, printed(printer));
        EXPECT_NE(std::string::npos, result.output.find(kQuestion));
        EXPECT_EQ(c.printing_shown, result.output.find("PRINTING COMPLETE") != std::string::npos);
    }
}

}  // namespace
}  // namespace wendrak::test_support
