/*
 * Passes each call it overrides on to one LinuxFileSystem with the same arguments and hands the
 * result back unchanged. A handle given out by open or create is therefore the inner system's own
 * and goes back to it through read, write, seek and close. The two differ only in what isn't
 * overridden here.
 */
#pragma once

#include "platform/files/linux_file_system.h"

namespace wendrak::test_support {

/// The host's own file system that lends the channels none of its blocks,
/// so that every line goes the line-by-line way: the standard the bulk copy
/// is held to.
class LineByLineHost final : public FileSystem {
public:
    HostResult<HostHandle> open(const std::string& path, HostAccess access) override { return host_.open(path, access); }
    HostResult<HostHandle> create(const std::string& path) override { return host_.create(path); }
    HostStatus close(HostHandle handle) override { return host_.close(handle); }
    HostResult<std::size_t> read(HostHandle handle, std::span<unsigned char> buffer) override {
        return host_.read(handle, buffer);
    }
    HostResult<std::size_t> write(HostHandle handle, std::span<const unsigned char> bytes) override {
        return host_.write(handle, bytes);
    }
    HostResult<std::int64_t> seek(HostHandle handle, std::int64_t offset, SeekOrigin origin) override {
        return host_.seek(handle, offset, origin);
    }
    HostResult<HostDeviceInfo> device_info(HostHandle handle) override { return host_.device_info(handle); }
    HostStatus set_raw(HostHandle handle) override { return host_.set_raw(handle); }
    FileIdentity identity(HostHandle handle) override { return host_.identity(handle); }
    std::optional<FileIdentity> identity_of(const std::string& path) override { return host_.identity_of(path); }
    char current_drive() override { return host_.current_drive(); }
    HostResult<std::string> current_directory(char drive) override { return host_.current_directory(drive); }
    std::optional<std::string> drive_root(char drive) override { return host_.drive_root(drive); }
    std::string serial_port_path(int port) override { return host_.serial_port_path(port); }
    HostResult<std::vector<std::string>> list_directory(const std::string& dir) override {
        return host_.list_directory(dir);
    }

private:
    // Held as a member and not a base: a virtual function of FileSystem that has no override above
    // keeps FileSystem's own version, where deriving from LinuxFileSystem would bring in that
    // one's. A forward added above for block lending would undo the purpose of the class.
    LinuxFileSystem host_;
};

}  // namespace wendrak::test_support
