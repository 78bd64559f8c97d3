/*
 * Keeps a host's files in memory, so that code written against FileSystem can run without touching
 * a disk. A path leads to a shared entry, and each open handle holds that entry with an access and
 * a position of its own, so links and handles on one file see the same bytes. The operations
 * listed in FakeOp record the call first, then use up an injected failure if one waits, and only
 * then act; close alone gives up its handle before it looks for a failure. The path, identity and
 * drive queries are neither recorded nor made to fail.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/dos_names.h"
#include "platform/files/file_system.h"
#include "platform/files/host_error_codes.h"

namespace wendrak {

/// The host calls a FakeFileSystem records.
enum class FakeOp { open, create, close, read, write, seek, device_info, set_raw };

/// One recorded host call.
struct FakeCall {
    FakeOp op;
    HostHandle handle = -1;
    std::size_t size = 0;     ///< bytes asked to read or given to write
    std::string path;         ///< open and create
};

/// An in-memory host for unit tests: files, directories and character
/// devices under host paths, every call recorded, failures injectable.
class FakeFileSystem final : public FileSystem {
public:
    /// What a host path names.
    struct Entry {
        enum class Kind { file, directory, character_device } kind = Kind::file;
        std::string bytes;          ///< file content, or what was written to a device
        std::string device_input;   ///< what a device delivers to reads, then its end
        bool read_only = false;
        std::uint64_t inode = 0;
    };

    FakeFileSystem() { add_directory("/"); }

    // ---- setting up the host ----
    /// Adds a directory (its parents must exist).
    void add_directory(const std::string& path) { add(path, Entry::Kind::directory); }
    /// Adds or replaces a file with the given content.
    Entry& add_file(const std::string& path, std::string bytes) {
        Entry& entry = add(path, Entry::Kind::file);
        entry.bytes = std::move(bytes);
        return entry;
    }
    /// Adds a character device that delivers the given input.
    Entry& add_device(const std::string& path, std::string input = {}) {
        Entry& entry = add(path, Entry::Kind::character_device);
        entry.device_input = std::move(input);
        return entry;
    }
    /// A second name for an existing entry.
    void add_link(const std::string& existing, const std::string& path) { entries_[path] = entries_.at(existing); }
    /// The entry under a path, or nullptr.
    Entry* entry(const std::string& path) {
        const auto found = entries_.find(path);
        return found == entries_.end() ? nullptr : found->second.get();
    }
    /// The content of a file (empty when missing).
    std::string content(const std::string& path) {
        const Entry* found = entry(path);
        return found ? found->bytes : std::string();
    }
    /// The next call of that kind fails with the status.
    void fail_next(FakeOp op, HostStatus status) { failures_[op].push_back(status); }
    /// Writes beyond this many bytes of file content in all are cut short.
    void limit_space(std::size_t bytes) { space_ = bytes; }

    std::string working_dir = "/";                ///< the host's working directory
    std::map<int, std::string> serial_ports;     ///< host devices of COM1:, COM2:
    std::vector<FakeCall> calls;                 ///< every host call, in order

    /// The recorded calls of one kind.
    std::vector<FakeCall> calls_of(FakeOp op) const {
        std::vector<FakeCall> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [op](const FakeCall& call) { return call.op == op; });
        return found;
    }
    /// The number of handles open now.
    std::size_t open_handles() const { return handles_.size(); }

    // ---- FileSystem ----
    HostResult<HostHandle> open(const std::string& host_path, HostAccess access) override {
        calls.push_back({FakeOp::open, -1, 0, host_path});
        if (HostStatus failure; injected(FakeOp::open, failure)) return {-1, failure};
        const auto found = entries_.find(host_path);
        // As in DOS, a missing file and a missing directory are different errors: with only "/"
        // present, "/a" gives file_not_found and "/a/b" path_not_found.
        if (found == entries_.end()) return {-1, dos_error_status(parent_exists(host_path) ? dos::file_not_found : dos::path_not_found)};
        if (found->second->kind == Entry::Kind::directory) return {-1, dos_error_status(dos::access_denied)};
        if (found->second->read_only && access != HostAccess::read) return {-1, dos_error_status(dos::access_denied)};
        return {insert(found->second, access), {}};
    }
    HostResult<HostHandle> create(const std::string& host_path) override {
        calls.push_back({FakeOp::create, -1, 0, host_path});
        if (HostStatus failure; injected(FakeOp::create, failure)) return {-1, failure};
        if (!parent_exists(host_path)) return {-1, dos_error_status(dos::path_not_found)};
        const auto found = entries_.find(host_path);
        if (found != entries_.end() && found->second->kind == Entry::Kind::directory) {
            return {-1, dos_error_status(dos::access_denied)};
        }
        if (found == entries_.end()) add_file(host_path, {});
        return {insert(entries_.at(host_path), HostAccess::read_write), {}};
    }
    HostStatus close(HostHandle handle) override {
        calls.push_back({FakeOp::close, handle, 0, {}});
        // The handle goes even when a failure is injected below, so open_handles falls and closing
        // it again gives invalid_handle.
        const bool known = handles_.erase(handle) > 0;
        if (HostStatus failure; injected(FakeOp::close, failure)) return failure;
        return known ? HostStatus{} : dos_error_status(dos::invalid_handle);
    }
    HostResult<std::size_t> read(HostHandle handle, std::span<unsigned char> buffer) override {
        calls.push_back({FakeOp::read, handle, buffer.size(), {}});
        if (HostStatus failure; injected(FakeOp::read, failure)) return {0, failure};
        // at throws std::out_of_range for a handle that is not open, so a use after close shows up
        // as an exception, not as the DOS error that close returns.
        Handle& open = handles_.at(handle);
        Entry& file = *open.entry;
        std::string& source = file.kind == Entry::Kind::character_device ? file.device_input : file.bytes;
        // A device is read from the front of what is left of its input, so a position set by seek
        // must not count.
        if (file.kind == Entry::Kind::character_device) open.position = 0;
        // A seek may have gone past the end; the start is held to the size, so such a read gives 0
        // bytes and the subtraction below cannot wrap. In a 10-byte file, 8 bytes asked for at
        // position 6 give 4, and at position 12 none.
        const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(open.position), source.size());
        const std::size_t count = std::min(buffer.size(), source.size() - start);
        std::memcpy(buffer.data(), source.data() + start, count);
        if (file.kind == Entry::Kind::character_device) {
            // The bytes delivered are gone from the entry, so handles on one device draw on a
            // common input; once it is empty, reads give 0 bytes.
            source.erase(0, count);
        } else {
            open.position += static_cast<std::int64_t>(count);
        }
        return {count, {}};
    }
    HostResult<std::size_t> write(HostHandle handle, std::span<const unsigned char> bytes) override {
        calls.push_back({FakeOp::write, handle, bytes.size(), {}});
        if (HostStatus failure; injected(FakeOp::write, failure)) return {0, failure};
        Handle& open = handles_.at(handle);
        Entry& file = *open.entry;
        if (open.access == HostAccess::read) return {0, dos_error_status(dos::access_denied)};
        if (file.kind == Entry::Kind::character_device) {
            file.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {bytes.size(), {}};
        }
        const std::size_t position = static_cast<std::size_t>(open.position);
        // A write of no bytes sets the file's length to the position, as in DOS: at position 3 a
        // 10-byte file is cut to 3 bytes, and a 2-byte file grows to 3 with a zero. The position
        // stays.
        if (bytes.empty()) {
            file.bytes.resize(position);
            return {0, {}};
        }
        std::size_t count = bytes.size();
        if (space_) {
            // Only bytes past the present end take new room: 4 bytes at position 8 of a 10-byte
            // file need 2, an overwrite inside it none.
            const std::size_t growth = position + count > file.bytes.size() ? position + count - file.bytes.size() : 0;
            // The limit may be set below what the files already hold; the comparison keeps the
            // unsigned difference from wrapping. With a limit of 12 and 10 bytes stored, 2 are
            // free.
            const std::size_t free = *space_ > used() ? *space_ - used() : 0;
            if (growth > free) count -= growth - free;
        }
        // Growing first also fills a gap left by a seek past the end with zeros; a write inside
        // the file leaves its length alone.
        if (file.bytes.size() < position + count) file.bytes.resize(position + count);
        std::memcpy(file.bytes.data() + position, bytes.data(), count);
        open.position += static_cast<std::int64_t>(count);
        return {count, {}};
    }
    HostResult<std::int64_t> seek(HostHandle handle, std::int64_t offset, SeekOrigin origin) override {
        calls.push_back({FakeOp::seek, handle, 0, {}});
        if (HostStatus failure; injected(FakeOp::seek, failure)) return {0, failure};
        Handle& open = handles_.at(handle);
        std::int64_t base = 0;
        if (origin == SeekOrigin::current) base = open.position;
        if (origin == SeekOrigin::end) base = static_cast<std::int64_t>(open.entry->bytes.size());
        if (open.entry->kind == Entry::Kind::character_device) base = 0;
        // Refused before the position is stored, so the handle stays where it was: from position
        // 4, an offset of -5 from the current position is an error and -4 leads to 0. Going past
        // the end is allowed.
        if (base + offset < 0) return {0, dos_error_status(dos::seek_error)};
        open.position = base + offset;
        return {open.position, {}};
    }
    HostResult<HostDeviceInfo> device_info(HostHandle handle) override {
        calls.push_back({FakeOp::device_info, handle, 0, {}});
        if (HostStatus failure; injected(FakeOp::device_info, failure)) return {{}, failure};
        HostDeviceInfo info;
        info.character_device = handles_.at(handle).entry->kind == Entry::Kind::character_device;
        return {info, {}};
    }
    HostStatus set_raw(HostHandle handle) override {
        calls.push_back({FakeOp::set_raw, handle, 0, {}});
        if (HostStatus failure; injected(FakeOp::set_raw, failure)) return failure;
        return {};
    }
    // The first part is 1 for each entry, so the inode alone tells files apart; names made by
    // add_link share it, as they share the entry.
    FileIdentity identity(HostHandle handle) override { return {1, handles_.at(handle).entry->inode}; }
    std::optional<FileIdentity> identity_of(const std::string& host_path) override {
        const Entry* found = entry(host_path);
        if (found == nullptr) return std::nullopt;
        return FileIdentity{1, found->inode};
    }
    char current_drive() override { return 'C'; }
    HostResult<std::string> current_directory(char drive) override {
        if (drive != 'C') return {{}, dos_error_status(dos::invalid_drive)};
        return {dos_directory_of(working_dir), {}};
    }
    std::optional<std::string> drive_root(char drive) override {
        if (drive != 'C') return std::nullopt;
        return std::string("/");
    }
    std::string serial_port_path(int port) override {
        const auto found = serial_ports.find(port);
        return found == serial_ports.end() ? std::string("/dev/missing") : found->second;
    }
    HostResult<std::vector<std::string>> list_directory(const std::string& host_dir) override {
        std::string prefix = host_dir;
        if (prefix.back() != '/') prefix.push_back('/');
        const Entry* directory = entry(prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix);
        if (directory == nullptr || directory->kind != Entry::Kind::directory) return {{}, dos_error_status(dos::path_not_found)};
        HostResult<std::vector<std::string>> listing;
        for (const auto& [path, unused] : entries_) {
            // Takes direct children only: for "/a/", "/a/b" is listed as "b", while "/a/b/c" has a
            // further slash and "/ab" another prefix. The size test leaves out the root itself
            // when "/" is listed. The map's order makes the names come sorted.
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path.find('/', prefix.size()) == std::string::npos) {
                listing.value.push_back(path.substr(prefix.size()));
            }
        }
        return listing;
    }

private:
    struct Handle {
        // Shared, so a handle keeps its file alive after add_file puts a new entry under the same
        // path.
        std::shared_ptr<Entry> entry;
        HostAccess access;
        std::int64_t position = 0;
    };


    Entry& add(const std::string& path, Entry::Kind kind) {
        auto created = std::make_shared<Entry>();
        created->kind = kind;
        // An entry that replaces another under the same path gets a new number too, so the two
        // differ in identity.
        created->inode = ++last_inode_;
        entries_[path] = created;
        return *created;
    }
    bool parent_exists(const std::string& path) const {
        const std::size_t slash = path.find_last_of('/');
        // For "/a" the part before the slash is empty, but the root is kept as "/"; "/a/b" gives
        // "/a".
        const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
        const auto found = entries_.find(parent);
        return found != entries_.end() && found->second->kind == Entry::Kind::directory;
    }
    HostHandle insert(const std::shared_ptr<Entry>& target, HostAccess access) {
        // Numbers only rise and are not given out again, so a stale handle cannot reach a file
        // opened later.
        const HostHandle handle = next_handle_++;
        handles_[handle] = Handle{target, access, 0};
        return handle;
    }
    bool injected(FakeOp op, HostStatus& status) {
        // One queue for each kind, first in, first out: two failures set for read hit the next two
        // reads and leave writes alone.
        std::deque<HostStatus>& queue = failures_[op];
        if (queue.empty()) return false;
        status = queue.front();
        queue.pop_front();
        return true;
    }
    std::size_t used() const {
        std::size_t total = 0;
        for (const auto& [path, stored] : entries_) {
            if (stored->kind == Entry::Kind::file) total += stored->bytes.size();
        }
        return total;
    }

    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::map<HostHandle, Handle> handles_;
    std::map<FakeOp, std::deque<HostStatus>> failures_;
    // Empty means no limit, which differs from a limit of 0.
    std::optional<std::size_t> space_;
    std::uint64_t last_inode_ = 0;
    HostHandle next_handle_ = 5;
};

}  // namespace wendrak
