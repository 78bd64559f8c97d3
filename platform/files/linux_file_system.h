#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "platform/descriptor.h"
#include "platform/files/block_lender.h"
#include "platform/files/block_writer.h"
#include "platform/files/file_system.h"
#include "platform/host_settings.h"

namespace wendrak {

/// The DOS file services on Linux. Drive C: is the host's root and its
/// current directory the working directory. Regular files are read ahead
/// and written behind in large blocks, below the channels' 512-byte
/// transfers, and those blocks are lent to the bulk copy; a terminal opened
/// as a device is made raw and put back at close.
class LinuxFileSystem final : public FileSystem, public BlockLender {
public:
    /// A file read from start to end is read through windows of it of this
    /// size, mapped where the host hands over large pages at once.
    static constexpr std::size_t kMappedWindow = 2 * 1024 * 1024;

    /// Whether full write-behind blocks go out on a thread of their own
    /// while the next one fills: by default where the process may run on a
    /// second processor.
    enum class WriterThread { with_a_second_core, on, off };

    /// Windows of another size (a multiple of the page size) let tests see
    /// many window edges in a small file.
    explicit LinuxFileSystem(std::size_t mapped_window = kMappedWindow,
                             WriterThread writer = WriterThread::with_a_second_core);
    /// The file services with the serial ports that the settings name
    /// (WENDRAK_COM1, WENDRAK_COM2; /dev/ttyS0 and /dev/ttyS1 when unset)
    /// and the writer thread they ask for (WENDRAK_WRITER_THREAD).
    explicit LinuxFileSystem(const HostSettings& settings, std::size_t mapped_window = kMappedWindow);
    /// Writes out and closes whatever is still open.
    ~LinuxFileSystem() override;
    LinuxFileSystem(const LinuxFileSystem&) = delete;
    LinuxFileSystem& operator=(const LinuxFileSystem&) = delete;

    HostResult<HostHandle> open(const std::string& host_path, HostAccess access) override;
    HostResult<HostHandle> create(const std::string& host_path) override;
    HostStatus close(HostHandle handle) override;
    HostResult<std::size_t> read(HostHandle handle, std::span<unsigned char> buffer) override;
    HostResult<std::size_t> write(HostHandle handle, std::span<const unsigned char> bytes) override;
    HostResult<std::int64_t> seek(HostHandle handle, std::int64_t offset, SeekOrigin origin) override;
    HostResult<HostDeviceInfo> device_info(HostHandle handle) override;
    HostStatus set_raw(HostHandle handle) override;
    FileIdentity identity(HostHandle handle) override;
    std::optional<FileIdentity> identity_of(const std::string& host_path) override;
    char current_drive() override;
    HostResult<std::string> current_directory(char drive) override;
    std::optional<std::string> drive_root(char drive) override;
    std::string serial_port_path(int port) override;
    HostResult<std::vector<std::string>> list_directory(const std::string& host_dir) override;

    ReadAheadBlock lend_read_ahead(HostHandle handle) override;
    bool verify_read_ahead(HostHandle handle, std::int64_t end, ZeroBytes zero_bytes) override;
    void count_as_read(HostHandle handle, std::int64_t position) override;
    WriteBehindBlock lend_write_behind(HostHandle handle) override;
    void count_as_written(HostHandle handle, std::size_t length, std::span<const HeldWrite> writes) override;
    WriteBehindBlock write_out_full_block(HostHandle handle, std::size_t size, std::size_t past,
                                          std::span<const HeldWrite> writes) override;

    struct OpenFile;  ///< a host descriptor with its read-ahead and write-behind blocks

private:
    HostResult<HostHandle> adopt(Descriptor descriptor);
    OpenFile* find(HostHandle handle);

    std::size_t mapped_window_;
    std::optional<std::string> com1_;  ///< WENDRAK_COM1 as set, if at all
    std::optional<std::string> com2_;  ///< WENDRAK_COM2 as set, if at all
    WriterOnDemand writer_;
    std::map<HostHandle, std::unique_ptr<OpenFile>> files_;
    HostHandle next_handle_ = 5;  // 0..4 are the standard handles
};

}  // namespace wendrak
