#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/call_site.h"

namespace wendrak {

/// A host file handle as the channel layer holds it.
using HostHandle = int;

/// The access asked for when a file is opened.
enum class HostAccess { read, write, read_write };

/// Where a file-position move counts from.
enum class SeekOrigin { start, current, end };

/// A failing device operation, as the critical-error mechanism reports it.
struct DeviceFailure {
    std::uint8_t code = 0;         ///< 0 write-protected, 1 no such unit, 2 not ready, 7 unknown medium, 9 out of paper, 0Ah write fault, ...
    bool disk = true;              ///< reported as a disk failure rather than another device's
    std::uint16_t attribute = 0;   ///< attribute word of the failing device
};

/// The outcome of one host call: success, a DOS error code with its extended
/// error, a device failure, or a write that could not be completed. A caller
/// must look at it, or say why it does not.
struct [[nodiscard]] HostStatus {
    std::uint8_t code = 0;        ///< DOS error code, 0 for success
    std::uint8_t extended = 0;    ///< extended error (20h sharing, 21h lock, 52h no directory entry)
    std::optional<DeviceFailure> device_failure;
    bool short_write = false;     ///< bytes held for writing did not all fit
    /// With a failed write-out of bytes held for writing: where the first
    /// write held in them that did not go out in full was made, the place
    /// the failure is reported at.
    std::optional<CallSite> held_write_site;

    /// True when the call did what was asked.
    bool ok() const { return code == 0 && !device_failure && !short_write; }
};

/// A value and the status of the call that produced it.
template <typename T>
struct [[nodiscard]] HostResult {
    T value{};
    HostStatus status;
};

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

/// The host's file system, as the program's start-up builds it, and the
/// blocks it lends the bulk copy: one object on a host that keeps them.
struct HostFiles {
    std::unique_ptr<FileSystem> file_system;
    BlockLender* block_lender = nullptr;  ///< part of file_system; nullptr where the host lends none
};
HostFiles open_host_files();

}  // namespace wendrak
