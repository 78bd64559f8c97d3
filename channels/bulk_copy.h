#pragma once

#include <cstddef>

#include "channels/channel_table.h"
#include "channels/line_scan.h"
#include "runtime/call_site.h"

namespace wendrak {

/// Where the program makes the line calls that a bulk copy stands for: a
/// write the copy hands to the host is reported, should it not go out, at
/// the call that would have made it line by line.
struct LineCalls {
    CallSite copied_line;     ///< print_line of a line read
    CallSite form_feed_line;  ///< print_line of the form feed that begins a page break
    CallSite filler_line;     ///< print_line of a filler line
};

/// Copies a run of plain lines from an input channel to an output channel
/// straight from the host's read-ahead block into its write-behind block:
/// lines of ordinary bytes ended by CR LF, some with a lone LF or a NUL
/// among them, no longer than read_line delivers, whole within the block
/// read ahead, each as read_line_into and print_line would copy it (a
/// marked line as print_line of its replacement). Leaves both channels exactly as those calls would have left
/// them. Where a line fills the write-behind block, the block is written out
/// at the same place and with the same bytes as that line's print_line would
/// write it; when that fails, the copy stops before the line, whose own
/// write then reports the failure. Each channel buffer that fills is
/// handed to the host as the write of the line call whose byte comes after
/// it, as line by line. Raises nothing. Returns the number of input bytes
/// taken, 0 when the next line is not one for this way (or the host lends no
/// blocks, or a channel is not a disk file of the right mode).
std::size_t copy_plain_lines(ChannelTable& table, int input, int output, const MarkedLines& marked,
                             const LineCalls& calls);

}  // namespace wendrak
