// The conversion pass against a model of the output file's format: an
// input file and the output file's earlier content, both from the fuzzer,
// go through the program's own conversion pass on the in-memory host. The
// output file must hold the earlier content up to where Append starts
// writing, then the copied lines with CR LF, the page breaks and at most one
// top margin, then whatever of the earlier content the new bytes did not
// reach.
#include <cstdint>
#include <optional>
#include <string>

#include "app/program.h"
#include "channels/channel_test_support.h"
#include "fuzz/support/dos_text_model.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/terminal/fake_display.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

namespace choice {
constexpr std::uint8_t output_exists = 0x01;
}  // namespace choice

const std::string kFillerLine("\0\r\n", 3);

std::string six_filler_lines() {
    std::string lines;
    for (int i = 0; i < 6; ++i) lines += kFillerLine;
    return lines;
}

// Append writes from the first end-of-text byte among the file's last 128
// bytes, or from its end.
std::size_t append_start(const std::string& earlier) {
    const std::size_t scan = earlier.size() > 128 ? earlier.size() - 128 : 0;
    const std::size_t found = earlier.find('\x1a', scan);
    return found == std::string::npos ? earlier.size() : found;
}

// What the conversion appends for the lines: copies, page breaks, and at the
// run's first marker line the top margin when the output is still empty.
std::string converted(const std::vector<std::string>& lines, std::size_t earlier_size) {
    std::string written;
    bool first_marker_seen = false;
    for (const std::string& line : lines) {
        const bool marker = line.size() >= 6 && line.compare(0, 6, "******") == 0;
        if (!marker) {
            written += line + "\r\n";
        } else if (first_marker_seen) {
            written += "\x0c\r\n" + six_filler_lines();
        } else {
            first_marker_seen = true;
            if (earlier_size == 0 && written.empty()) written += six_filler_lines();
        }
    }
    return written;
}

// The output file after the run: the new bytes overwrite from the append
// start on; the file is never shortened.
std::string output_after(const std::string& earlier, const std::string& written) {
    const std::size_t start = append_start(earlier);
    std::string file = earlier.substr(0, start) + written;
    if (earlier.size() > file.size()) file += earlier.substr(file.size());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput fuzz(data, size);
    const std::uint8_t choices = fuzz.byte();
    const bool output_exists = (choices & choice::output_exists) != 0;
    const std::string earlier = output_exists ? fuzz.bytes(static_cast<std::size_t>(fuzz.number(0, 1023))) : "";
    const std::string input = repeated_to(fuzz.rest(), chosen_length(choices >> 4));

    test_support::FakeChannels host;
    host.host.add_file("/work/in.txt", input);
    if (output_exists) host.host.add_file("/work/out.prn", earlier);

    FakeDisplay grid({80, 25}, OutputMode::redirected, {1, 1});
    Run run;
    run.screen.display = &grid;
    screen_start(run.screen);
    run.channels.file_system = &host.host;
    Program program;
    program.input_name = "IN.TXT";
    program.output_name = "OUT.PRN";

    const DosText lines = dos_lines(input, TextSource::disk_file);
    std::optional<ErrorCode> error;
    try {
        conversion_pass(run, program);
    } catch (const RunError& stop) {
        error = stop.code;
        // The end sequence closes every channel: what was written stays.
        close_all(run.channels);
    }
    if (lines.too_long) {
        expect(error.has_value(), "a line past the limit ends the run");
        expect_number(5, *error, "error of a line past the limit");
    } else {
        expect(!error.has_value(), "the conversion completes");
        expect_bytes("PROCESSING COMPLETE\r\n", grid.output(), "screen text");
    }
    expect(host.host.entry("/work/out.prn") != nullptr, "the output file exists");
    expect_bytes(output_after(earlier, converted(lines.lines, earlier.size())), host.host.content("/work/out.prn"),
                 "output file");
    expect_number(0, static_cast<long>(host.host.open_handles()), "handles left open");
    return 0;
}
