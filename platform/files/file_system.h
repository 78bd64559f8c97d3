#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/call_site.h"
#include "platform/host_status.h"

namespace wendrak {

/// A host file handle as the channel layer holds it.
using HostHandle = int;

/// The access asked for when a file is opened.
enum class HostAccess { read, write, read_write };

/// Where a file-position move counts from.
enum class SeekOrigin { start, current, end };

/// What the device-information call reports for a handle.
struct HostDeviceInfo {
    bool character_device = false;
    bool fifo = false;            ///< a FIFO: bytes pass once, there is no file position
    bool console_input = false;   ///< the standard-input device
    bool console_output = false;  ///< the standard-output device
};

/// Identifies a host file whatever name it was opened under.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// A host block of a regular file, lent to the channel layer so that lines
/// can be copied straight from the read-ahead block into the write-behind
/// block. Nothing is lent (bytes is nullptr) where no such block is kept.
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

/// Files and devices as the channel layer sees them: the DOS file services
/// on the host. Abstract so that tests can count the calls and inject host
/// failures. Failures come back as DOS codes in the status, never thrown:
/// the channel layer turns them into run-time errors. The one exception is
/// a stop signal, which raises the signal stop from a read or a wait
/// (check_stop_signal), as in every host service; never from a write, which
/// may be part of a line, so that a stop falls between two lines.
struct FileSystem {
    virtual ~FileSystem() = default;

    /// Opens an existing file or device. A disk file is locked for the open,
    /// shared for reading and alone otherwise; a file that another open holds
    /// against that is a sharing violation.
    virtual HostResult<HostHandle> open(const std::string& host_path, HostAccess access) = 0;
    /// Creates a missing file with normal attributes, open read-write; one
    /// that exists by now is kept as it is.
    virtual HostResult<HostHandle> create(const std::string& host_path) = 0;
    /// Closes a handle, writing out whatever is held for it.
    virtual HostStatus close(HostHandle handle) = 0;
    /// Reads up to buffer.size() bytes; 0 at the physical end.
    virtual HostResult<std::size_t> read(HostHandle handle, std::span<unsigned char> buffer) = 0;
    /// Writes the bytes; a write of 0 bytes cuts the file at the current position.
    virtual HostResult<std::size_t> write(HostHandle handle, std::span<const unsigned char> bytes) = 0;
    /// Moves the file position; returns the new position.
    virtual HostResult<std::int64_t> seek(HostHandle handle, std::int64_t offset, SeekOrigin origin) = 0;
    /// Device information of a handle.
    virtual HostResult<HostDeviceInfo> device_info(HostHandle handle) = 0;
    /// Switches a character device to raw transfer.
    virtual HostStatus set_raw(HostHandle handle) = 0;
    /// The identity of an open handle.
    virtual FileIdentity identity(HostHandle handle) = 0;
    /// The identity of the file a host path names, if it exists.
    virtual std::optional<FileIdentity> identity_of(const std::string& host_path) = 0;

    /// The read-ahead block of a regular file open for reading, holding the
    /// file position; nothing where there is none.
    virtual ReadAheadBlock read_ahead_block(HostHandle) { return {}; }
    /// False when the read-ahead block turned out not to hold the file's
    /// bytes up to the file offset `end`: another program cut the file while
    /// they were read from it. Bytes taken straight from the block count
    /// only while it holds them; reads of the file after that see it as it
    /// is now. A cut leaves zero bytes in the block's last page, so a caller
    /// that took zero bytes says so, and the host looks at the file's size.
    virtual bool read_ahead_holds(HostHandle, std::int64_t /*end*/, bool /*zero_bytes_taken*/) { return true; }
    /// The file position after bytes were taken straight from the read-ahead
    /// block; within it.
    virtual void take_from_read_ahead(HostHandle, std::int64_t) {}
    /// The write-behind block of a regular file open for writing, whose held
    /// bytes end at the file position; nothing where there is none.
    virtual WriteBehindBlock write_behind_block(HostHandle) { return {}; }
    /// The bytes now held in the write-behind block, after bytes were put
    /// straight into it: they count as written, up to the file position.
    /// `writes` are the writes they stand for beyond those held before, in
    /// order, the last ending at `length`.
    virtual void hold_in_write_behind(HostHandle, std::size_t /*length*/, std::span<const HeldWrite> /*writes*/) {}
    /// Writes out the write-behind block, which now holds `size` bytes put
    /// straight into it, as the write that finds it full would: the block is
    /// empty afterwards. `writes` are the writes the bytes put straight into
    /// it stand for, beyond those held before, up to `size`. A failure is
    /// kept, and the block left as it was, for that write to report: then
    /// this returns false.
    virtual bool write_out_behind(HostHandle, std::size_t /*size*/, std::span<const HeldWrite> /*writes*/) {
        return false;
    }

    /// The current drive letter.
    virtual char current_drive() = 0;
    /// The current directory of a drive without drive and leading "\"
    /// (empty for the root), its letters as the host spells them; code 15
    /// (invalid drive) for a drive that does not exist.
    virtual HostResult<std::string> current_directory(char drive) = 0;
    /// The host directory a drive's root stands for, if the drive exists.
    virtual std::optional<std::string> drive_root(char drive) = 0;
    /// The host device that serial port 1 or 2 (COM1:, COM2:) stands for.
    virtual std::string serial_port_path(int port) = 0;
    /// The names in a host directory ("." and ".." left out).
    virtual HostResult<std::vector<std::string>> list_directory(const std::string& host_dir) = 0;
};

struct HostSettings;

/// The host's file system, as the program's start-up builds it from the settings.
std::unique_ptr<FileSystem> open_host_file_system(const HostSettings& settings);

}  // namespace wendrak
