#pragma once

#include <cstddef>

namespace wendrak {

/// Where a scan for whole plain lines stopped.
struct PlainLines {
    /// Just after the LF of the last whole plain line; the line start the
    /// scan began in when there is none.
    const unsigned char* end;
    /// The line at end begins with '*', and that alone stopped the scan.
    bool star_next;
};

/// Scans from `from`, inside the line that began at `line_start`, for a run
/// of whole plain lines before `end`: bytes other than CR, LF, NUL and 1Ah,
/// ended by CR LF, at most `longest` (64 or more) bytes before the CR. The scan stops at
/// the start of the first line that is not such a line (a lone CR or LF, a
/// NUL or 1Ah, a line too long or reaching past end) and at the start of a
/// line that begins with '*', except the line at line_start once from has
/// passed its first byte. Copies the bytes from `from` on to `to` as it
/// goes, all up to the end it gives and up to 63 past end; reads up to 64
/// bytes past end.
PlainLines copy_plain_run(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                          std::size_t longest, unsigned char* to);

/// The ways a scan can be made on this processor; copy_plain_run takes the
/// first one the processor has.
enum class LineScanWay { avx2, sse2, portable };

/// True when the processor can scan that way.
bool line_scan_way_available(LineScanWay way);

/// copy_plain_run made one given way, which must be available.
PlainLines copy_plain_run_by(LineScanWay way, const unsigned char* line_start, const unsigned char* from,
                             const unsigned char* end, std::size_t longest, unsigned char* to);

}  // namespace wendrak
