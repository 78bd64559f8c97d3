#include <string_view>

#include "app/program.h"
#include "channels/bulk_copy.h"
#include "channels/line_input.h"
#include "channels/line_output.h"

namespace wendrak {

namespace {

constexpr int kInputChannel = 1;
constexpr int kOutputChannel = 2;

// A marker line begins with six asterisks; whatever follows them goes with it.
constexpr std::string_view kMarkerStart = "******";

bool is_marker_line(std::string_view line) { return line.starts_with(kMarkerStart); }

// Six lines of one NUL each: the printer shows them as empty lines.
void write_filler_lines(Run& run) {
    for (int i = 0; i < 6; ++i) print_line(run.channels, kOutputChannel, std::string_view("\0", 1));
}

// A page break: the form-feed line and the six filler lines, as print_line writes them.
constexpr std::string_view kPageBreak("\f\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n", 21);

// Marker lines in a bulk copy: page breaks after the first, which is left
// to the loop below to decide on.
MarkedLines marked_lines(const Program& program) {
    if (program.first_marker == 1) return {kMarkerStart, kPageBreak};
    return {kMarkerStart, std::nullopt};
}
LineCalls line_calls();  // where the pass makes the line calls that a bulk copy stands for
}  // namespace

void conversion_pass(Run& run, Program& program) {
    open_channel(run.channels, program.input_name, kInputChannel, kDefaultRecordLength, kModeInput);
    open_channel(run.channels, program.output_name, kOutputChannel, kDefaultRecordLength, kModeAppend);
    program.first_marker = 0;
    while (!at_end(run.channels, kInputChannel)) {
        // Runs of ordinary lines, and page breaks once the first marker is
        // handled, go straight between the host's blocks.
        if (copy_plain_lines(run.channels, kInputChannel, kOutputChannel, marked_lines(program), line_calls()) > 0) continue;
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

namespace {

// The lines of the calls above that a bulk copy stands for: a copied line,
// the form-feed line and a filler line. They move with those calls.
LineCalls line_calls() {
    const std::uint16_t segment = call_site_of(std::source_location::current()).segment;
    return {{segment, 47}, {segment, 49}, {segment, 22}};
}

}  // namespace

}  // namespace wendrak
