#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace wendrak {

/// Lines that a copy writes other bytes for: those that begin with the
/// prefix become the replacement; without a replacement the copy stops at
/// such a line.
struct MarkedLines {
    std::string_view prefix;
    std::optional<std::string_view> replacement;
};

/// How far a copy of plain lines came.
struct CopiedLines {
    const unsigned char* end;  ///< just after the LF of the last line taken
    unsigned char* to_end;     ///< just after the last byte it wrote for them
    bool zero_bytes;           ///< a line taken held a NUL, which it left out
};

/// The lines a copy of plain lines reads: from the line start `from` on,
/// before `end`, each at most `longest` (64 or more) bytes before its CR.
struct LinesToRead {
    const unsigned char* from;
    const unsigned char* end;
    std::size_t longest;
};

/// Where a copy of plain lines writes them: from `to` on, up to `limit`.
struct RoomToWrite {
    unsigned char* to;
    unsigned char* limit;
};

/// Copies whole plain lines from lines.from on to room.to: lines of bytes
/// other than CR, LF, NUL and 1Ah, ended by CR LF before lines.end, at most
/// lines.longest bytes before the CR; a marked line that is also whole and
/// plain is written as its replacement. A line that also holds a lone LF or
/// a NUL is written as reading it as text and printing it would write it:
/// the NUL left out, an LF and a CR right after an LF kept, the first other
/// CR ending it, which must be followed by its LF. Stops at the start of the
/// first line that is not such a line (a lone CR, 1Ah, a line too long or
/// reaching past the end, a marked line it may not replace, one with a lone
/// LF or a NUL that would be written as a marked line), or that would take
/// the copy past room.limit. Reads up to 64 bytes past lines.end (what they
/// hold does not matter) and may write up to 63 bytes past room.limit.
CopiedLines copy_plain_run(const LinesToRead& lines, const RoomToWrite& room, const MarkedLines& marked);

/// The ways a copy can be made on this processor; copy_plain_run takes the
/// first one the processor has.
enum class LineScanWay { avx2, sse2, portable };

/// True when the processor can scan that way.
bool line_scan_way_available(LineScanWay way);

/// copy_plain_run made one given way, which must be available.
CopiedLines copy_plain_run_by(LineScanWay way, const LinesToRead& lines, const RoomToWrite& room,
                              const MarkedLines& marked);

}  // namespace wendrak
