#include <string_view>

#include "app/program.h"
#include "channels/line_input.h"
#include "channels/line_output.h"

namespace wendrak {

namespace {

constexpr int kInputChannel = 1;
constexpr int kOutputChannel = 2;

// A marker line begins with six asterisks; whatever follows them goes with it.
bool is_marker_line(std::string_view line) { return line.starts_with("******"); }

// Six lines of one NUL each: the printer shows them as empty lines.
void write_filler_lines(Run& run) {
    for (int i = 0; i < 6; ++i) print_line(run.channels, kOutputChannel, std::string_view("\0", 1));
}

}  // namespace

void conversion_pass(Run& run, Program& program) {
    open_channel(run.channels, program.input_name, kInputChannel, kDefaultRecordLength, kModeInput);
    open_channel(run.channels, program.output_name, kOutputChannel, kDefaultRecordLength, kModeAppend);
    program.first_marker = 0;
    while (!at_end(run.channels, kInputChannel)) {
        read_line_into(run.channels, kInputChannel, program.current_line);
        if (!is_marker_line(program.current_line)) {
            print_line(run.channels, kOutputChannel, program.current_line);
        } else if (program.first_marker == 1) {
            print_line(run.channels, kOutputChannel, "\f");
            write_filler_lines(run);
        } else {
            // The first marker of the run becomes the top margin, but only on
            // an output file that holds nothing yet.
            program.first_marker = 1;
            if (channel_length(run.channels, kOutputChannel) == 0) write_filler_lines(run);
        }
    }
    close_all(run.channels);
    print_line(run.screen, "PROCESSING COMPLETE");
}

}  // namespace wendrak
