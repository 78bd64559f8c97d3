// Text line input against a model of the DOS line rules: a file of the
// fuzzer's bytes on the in-memory host is read line by line through the
// channel layer, as the conversion pass reads its input.
#include <cstdint>
#include <string>

#include "channels/channel_test_support.h"
#include "channels/line_input.h"
#include "fuzz/support/dos_text_model.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// What the first byte of an input chooses.
namespace choice {
constexpr std::uint8_t character_device = 0x01;  // the file is a device opened under a file name
constexpr std::uint8_t ask_twice = 0x02;         // at_end asked twice before each line
constexpr std::uint8_t keep_line = 0x04;         // read_line_into with one string kept
}  // namespace choice

// A device is read one byte a call; a disk file may stand for a long one.
constexpr std::size_t kLongestDevice = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t choices = input.byte();
    const TextSource source = (choices & choice::character_device) != 0 ? TextSource::character_device
                                                                        : TextSource::disk_file;
    // The high bits make the rest a pattern repeated to a longer file.
    std::string file = repeated_to(input.rest(), chosen_length(choices >> 4));
    if (source == TextSource::character_device && file.size() > kLongestDevice) file.resize(kLongestDevice);

    test_support::FakeChannels c;
    if (source == TextSource::character_device) {
        c.host.add_device("/work/in.txt", file);
    } else {
        c.host.add_file("/work/in.txt", file);
    }
    open_channel(c.table, "IN.TXT", 1, -1, kModeInput);

    const DosText expected = dos_lines(file, source);
    TextLine kept = "left from before";
    for (const std::string& line : expected.lines) {
        expect(!at_end(c.table, 1), "at_end before a line");
        if ((choices & choice::ask_twice) != 0) expect(!at_end(c.table, 1), "at_end asked again");
        if ((choices & choice::keep_line) != 0) {
            read_line_into(c.table, 1, kept);
            expect_bytes(line, kept, "line");
        } else {
            expect_bytes(line, read_line(c.table, 1), "line");
        }
    }
    if (expected.too_long) {
        expect(!at_end(c.table, 1), "at_end before the long line");
        expect_number(5, test_support::error_of([&] { read_line(c.table, 1); }), "error of a line past the limit");
        return 0;
    }
    expect(at_end(c.table, 1), "at_end after the last line");
    if ((choices & choice::ask_twice) != 0) expect(at_end(c.table, 1), "at_end asked again at the end");
    expect_number(62, test_support::error_of([&] { read_line(c.table, 1); }), "error of a read past the end");
    return 0;
}
