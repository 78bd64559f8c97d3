/*
 * Runs the program from its arguments to its end: takes the two file names, announces the work,
 * converts, then offers to print.
 */
#include "app/program.h"

namespace wendrak {

namespace {

constexpr int kMaximumArguments = 2;

}  // namespace

void program_entry(Run& run) {
    Program program;
    program.arguments = command_arguments(run.arguments, kMaximumArguments);
    // The count is capped at 2, so only too few arguments land here; a third is dropped and the
    // run goes on.
    if (program.arguments.count != kMaximumArguments) {
        clear_screen(run.screen);
        locate(run.screen, 1, 1, 0);
        print_line(run.screen, "The FORMAT For WENDrak.EXE is [ WENDRAK InputFile OutputFile ]");
        // The code below relies on this call not returning, as a missing name would be empty.
        end_program();
    }
    program.input_name = program.arguments.strings[0];
    program.output_name = program.arguments.strings[1];

    clear_screen(run.screen);
    locate(run.screen, 1, 1);
    print_line(run.screen, "WENDrak will strip the asterics form " + program.input_name + " and insert");
    print_line(run.screen, "a form feed and six spaces in their place.");
    print_line(run.screen, "");
    print_line(run.screen, "PROCESSING " + program.input_name + "...");

    conversion_pass(run, program);
    print_pass(run, program);
    end_program();
}

}  // namespace wendrak
