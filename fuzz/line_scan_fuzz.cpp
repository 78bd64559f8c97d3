// The copy of plain lines that carries a report's runs of lines in bulk,
// every way the processor can make it, against a byte-at-a-time model of
// its rule: what it takes and what it writes, within the room it is given.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "channels/line_scan.h"
#include "tests/support/line_scan_model.h"

namespace {

using namespace wendrak;
using namespace wendrak::fuzzing;

// What the first byte of an input chooses.
namespace choice {
constexpr std::uint8_t stop_at_marked = 0x01;  // marked lines are not replaced
constexpr std::uint8_t long_prefix = 0x02;     // a prefix longer than a word
constexpr std::uint8_t short_room = 0x04;      // room for only part of the text
}  // namespace choice

const std::string kBreak("\f\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n\0\r\n", 21);
const std::string kLongBreak = kBreak + kBreak;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t choices = input.byte();
    const std::size_t longest = static_cast<std::size_t>(input.number(64, 64 + 4095));
    const unsigned room_share = input.byte();
    // The high bits make the rest a pattern repeated to a longer text.
    const std::string text = repeated_to(input.rest(), chosen_length(choices >> 4));
    const bool long_prefix = (choices & choice::long_prefix) != 0;
    MarkedLines marked{long_prefix ? "*********" : "******", std::nullopt};
    if ((choices & choice::stop_at_marked) == 0) marked.replacement = long_prefix ? kLongBreak : kBreak;
    const std::size_t room = (choices & choice::short_room) != 0 ? text.size() * room_share / 255 : text.size() * 2 + 64;

    const test_support::PlainLinesCopy want = test_support::model_plain_lines(text, longest, room, marked);
    // The block holds other bytes past the text's end, which the copy may read.
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(text.size() + 64, '*');
    for (const LineScanWay way : {LineScanWay::avx2, LineScanWay::sse2, LineScanWay::portable}) {
        if (!line_scan_way_available(way)) continue;
        std::vector<unsigned char> out(room + 64, 0);
        const CopiedLines got = copy_plain_run_by(way, {bytes.data(), bytes.data() + text.size(), longest},
                                                  {out.data(), out.data() + room}, marked);
        expect(got.to_end >= out.data() && got.to_end <= out.data() + room, "the copy stays within its room");
        expect_number(static_cast<long>(want.taken), got.end - bytes.data(), "bytes taken");
        expect_bytes(want.written,
                     std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(got.to_end - out.data())),
                     "bytes written");
    }
    return 0;
}
