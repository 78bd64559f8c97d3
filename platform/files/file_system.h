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

struct BlockLender;
struct HostSettings;

/// The host's file system, as the program's start-up builds it from the
/// settings, and the blocks it lends the bulk copy: one object on a host that
/// keeps them.
struct HostFiles {
    std::unique_ptr<FileSystem> file_system;
    BlockLender* block_lender = nullptr;  ///< part of file_system; nullptr where the host lends none
};
HostFiles open_host_files(const HostSettings& settings);

/// Opens the null device on each of standard input, output and error that
/// the run was started without. It must come before anything else opens a
/// file: the host gives a new file the lowest free number, so the run's own
/// files would otherwise become its standard handles, and the screen text
/// would be written into the output file. A missing standard output then
/// drops the screen text; a missing standard input ends the keys at once, as
/// the end of redirected input does.
void open_missing_standard_handles();

}  // namespace wendrak
