#pragma once

#include <string>

#include "app/command_line.h"
#include "frame/run.h"

namespace wendrak {

/// The conversion program's own variables, alive for the whole run.
struct Program {
    ArgumentList arguments;
    std::string input_name;
    std::string output_name;
    int first_marker = 0;      ///< 1 once the run's first marker line is handled
    std::string current_line;  ///< the line last read
    std::string answer;        ///< the key that answered the print question
};

/// The conversion program's main routine, entered once by the frame.
void program_entry(Run& run);

/// Opens the two files, appends the input to the output with every marker
/// line turned into a page break (or, once, the top margin), closes all
/// channels and says so on the screen.
void conversion_pass(Run& run, Program& program);

/// Asks whether the output file is to be printed and, on Y or y, prints it.
void print_pass(Run& run, Program& program);

}  // namespace wendrak
