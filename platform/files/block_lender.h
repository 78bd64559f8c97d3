#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files/file_system.h"
#include "runtime/call_site.h"

namespace wendrak {

/// A host block of a regular file, lent to the bulk copy so that lines can
/// be copied straight from the block read ahead into the block held for
/// writing. Nothing is lent (bytes is nullptr) where no such block is kept.
template <typename Byte>
struct LentBlock {
    Byte* bytes = nullptr;
    std::size_t length = 0;     ///< the bytes that count: read ahead, or held for writing
    std::size_t size = 0;       ///< what the block holds before it is written out
    std::size_t room = 0;       ///< what may be put into it, or read from it, in all
    std::int64_t start = 0;     ///< the file offset of bytes[0]
    std::int64_t position = 0;  ///< the file position the channels see
};

/// The read-ahead block is only read from: it may be the file's own pages.
using ReadAheadBlock = LentBlock<const unsigned char>;
using WriteBehindBlock = LentBlock<unsigned char>;

/// Writes held in the write-behind block, made at one site one after the
/// other after those before: they end `end` bytes into the block. A failed
/// write-out of the block names the site of the first that did not go out.
struct HeldWrite {
    std::size_t end = 0;
    CallSite site;
};

/// Whether the bytes taken from a read-ahead block held a zero byte: a file
/// cut by another program leaves zero bytes in its last page.
enum class ZeroBytes { none_taken, taken };

/// The blocks a host keeps for regular files, lent to the bulk copy: bytes
/// go from the block read ahead of one file into the block held for
/// writing another, past the channels' 512-byte transfers, and the host is
/// then told how far it has been read and what it now holds. Apart from the
/// file services, as only the bulk copy uses them; a host that keeps no such
/// blocks lends none, and then every line goes line by line.
struct BlockLender {
    virtual ~BlockLender() = default;

    /// The read-ahead block of a regular file open for reading, holding the
    /// file position; nothing where there is none.
    virtual ReadAheadBlock lend_read_ahead(HostHandle handle) = 0;
    /// Whether the bytes lent in the read-ahead block up to the file offset
    /// `end` are still the file's: false when another program cut the file
    /// while they were read from it, and then nothing taken from the block
    /// counts, and later reads see the file as it is now.
    virtual bool verify_read_ahead(HostHandle handle, std::int64_t end, ZeroBytes zero_bytes) = 0;
    /// Moves the file position past bytes taken straight from the read-ahead
    /// block, to `position`, within it: they count as read.
    virtual void count_as_read(HostHandle handle, std::int64_t position) = 0;

    /// The write-behind block of a regular file open for writing, whose held
    /// bytes end at the file position; nothing where there is none.
    virtual WriteBehindBlock lend_write_behind(HostHandle handle) = 0;
    /// The write-behind block now holds `length` bytes, after bytes were put
    /// straight into it: they count as written, up to the file position.
    /// `writes` are the writes they stand for beyond those held before, in
    /// order, the last ending at `length`.
    virtual void count_as_written(HostHandle handle, std::size_t length, std::span<const HeldWrite> writes) = 0;
    /// Writes out the write-behind block, now full with `size` bytes put
    /// straight into it, as the write that finds it full would: `writes`
    /// are the writes those bytes stand for, beyond those held before, up to
    /// `size`. The `past` bytes put behind them, in the block's room, begin
    /// the next block: it is returned empty, its bytes beginning with them,
    /// and the block written out is not to be touched again. A failure is
    /// kept, and the block left as it was, for that write to report: then
    /// nothing is returned.
    virtual WriteBehindBlock write_out_full_block(HostHandle handle, std::size_t size, std::size_t past,
                                                  std::span<const HeldWrite> writes) = 0;
};

}  // namespace wendrak
