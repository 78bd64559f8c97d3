#include "platform/files/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "platform/descriptor.h"
#include "platform/files/dos_names.h"
#include "platform/files/host_error_codes.h"
#include "platform/signals/interrupted_call.h"
#include "platform/files/mapped_window.h"
#include "platform/terminal/terminal_modes.h"
#include "runtime/call_site.h"

namespace wendrak {

namespace {

// Regular files are written in blocks of this size.
constexpr std::size_t kHostBlock = 128 * 1024;
// A file that is not mapped is read ahead in blocks of this size: the fewer
// lines cross a block's end, the more of them go in bulk.
constexpr std::size_t kReadBlock = 512 * 1024;
// The kernel copies into and out of a block on a page boundary at full
// speed; one 16 bytes past a boundary, where the heap puts a large
// allocation, takes it twice as long.
constexpr std::align_val_t kHostBlockAlignment{4096};

// Room beyond a block's size: a line scan reads whole vectors past the last
// byte read ahead; a channel that copies lines straight into the
// write-behind block puts its own buffer's bytes behind a full block, and
// then the longest line, before the block is written out.
constexpr std::size_t kReadBlockRoom = kReadBlock + 4096;
constexpr std::size_t kBehindBlockRoom = kHostBlock + 64 * 1024;

// The kernel copies whole pages of a file fastest: a block is written out
// up to the last page edge it reaches, and the bytes past it go out at the
// front of the next block, so that an output of odd length is written in
// page-aligned blocks after the first. They sit in front of the block lent.
constexpr std::size_t kFilePage = 4096;
constexpr std::size_t kBehindBufferRoom = kFilePage + kBehindBlockRoom;

// A window is mapped one page longer than it counts, so that a line scan
// may read whole vectors past the last byte it counts.
constexpr std::size_t kWindowRoom = 4096;

struct HostBlockDelete {
    void operator()(unsigned char* block) const { ::operator delete[](block, kHostBlockAlignment); }
};

// A read-ahead or write-behind block.
using HostBlock = std::unique_ptr<unsigned char[], HostBlockDelete>;

// Its pages are not touched before they are used: a short file needs few.
HostBlock new_host_block(std::size_t room) {
    return HostBlock(static_cast<unsigned char*>(::operator new[](room, kHostBlockAlignment)));
}

// A line scan reads whole vectors past the last byte read ahead: what they
// hold does not matter, but they are set.
constexpr std::size_t kScanOverRead = 64;

HostStatus status_of(int errno_value, HostCall call) { return host_status_of(errno_value, call); }

bool parent_directory_exists(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ENOENT names a missing file only when the directory that should hold it exists.
HostStatus open_failure(int errno_value, const std::string& path, HostCall call) {
    if (errno_value == ENOENT && !parent_directory_exists(path)) return dos_error_status(dos::path_not_found);
    return status_of(errno_value, call);
}

// A FIFO's open waits for its other end, and a stop signal ends that wait.
int open_retrying(const std::string& path, int flags, mode_t mode) {
    return retry_interrupted(OnInterrupt::stop_now, [&] { return ::open(path.c_str(), flags, mode); });
}

// A device or FIFO that takes nothing when a stop signal comes is given this
// long to take the rest of the line in hand; then the run stops without it.
constexpr std::chrono::milliseconds kStopGrace{500};

// A directory being listed and its one owner, which closes it also while
// a stop signal's exception unwinds past it.
struct CloseDirectory {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

// A write-out of the write-behind block that failed before the write that
// would have made it came.
struct FailedWriteOut {
    HostStatus status;
    std::int64_t start = 0;
    std::size_t size = 0;
};

}  // namespace

struct LinuxFileSystem::OpenFile {
    Descriptor descriptor;
    bool regular = false;
    // Read through mapped windows of this size while they serve (0: never):
    // at offsets that are multiples of it, where the host can hand over
    // whole large pages at once; the last of the file, less than a window,
    // is read in blocks.
    std::size_t mapped_window = 0;
    std::int64_t position = 0;  // the file position the channels see
    // What is read ahead: a block read into memory, or a window mapped.
    const unsigned char* ahead_bytes = nullptr;
    std::int64_t ahead_start = 0;
    std::size_t ahead_length = 0;
    std::size_t ahead_room = 0;
    HostBlock ahead;
    MappedWindow window;
    // The write-behind block: `carry` bytes carried from the block before,
    // past its last page edge, then the block's own bytes from behind_start.
    HostBlock behind;
    std::int64_t behind_start = 0;
    std::size_t behind_length = 0;
    // The writes the write-behind block holds, in order: a failed write-out
    // is reported where the first of them that did not go out was made.
    std::vector<HeldWrite> behind_writes;
    std::size_t carry = 0;
    std::vector<HeldWrite> carry_writes;  // their ends counted from the buffer's front
    // The block the writer thread has in hand, if any, with the writes it
    // holds; the buffer it was filled in is the spare one meanwhile.
    WriterOnDemand* writer = nullptr;
    HostBlock spare;
    BlockWrite out;
    bool out_pending = false;
    std::vector<HeldWrite> out_writes;
    // The site of the program's call that the last write was made in: a
    // write comes for every 512 bytes, a new call far less often.
    const char* last_call_file = nullptr;
    std::uint_least32_t last_call_line = 0;
    CallSite last_call_site;
    std::optional<FailedWriteOut> failed_write_out;
    TerminalModes device_modes;  // a terminal's modes before it was made raw
    // A device or FIFO is written without waiting inside the write call, so
    // that the run sees a stop signal while the device takes nothing.
    bool writes_without_waiting = false;
    // Once a stop signal has come: until when a device may take the rest of
    // the lines in hand.
    std::optional<std::chrono::steady_clock::time_point> stop_grace_end;
};

namespace {

using OpenFile = LinuxFileSystem::OpenFile;

// The status of a write that stopped short.
HostStatus status_of_put(const BlockPut& put) { return status_of(put.error == 0 ? ENOSPC : put.error, HostCall::write); }

// Writes all bytes at the offset; the bytes taken for writing are never
// dropped for a stop signal.
HostResult<std::size_t> write_at(OpenFile& file, const unsigned char* bytes, std::size_t count, std::int64_t offset) {
    const BlockPut put = write_block_at(file.descriptor.get(), bytes, count, offset);
    if (put.put == count) return {count, {}};
    return {put.put, status_of_put(put)};
}

// The site of the program's call in force, for a write held in the block.
CallSite site_of_current_call(OpenFile& file) {
    const std::source_location& where = ProgramCall::where();
    if (where.file_name() != file.last_call_file || where.line() != file.last_call_line) {
        file.last_call_file = where.file_name();
        file.last_call_line = where.line();
        file.last_call_site = call_site_of(where);
    }
    return file.last_call_site;
}

// The status of a write-out that stopped short after `put` bytes: reported
// where the first write held in them that did not go out in full was made,
// not at the later call that wrote the block out.
HostStatus failure_of(const BlockPut& put, const std::vector<HeldWrite>& writes) {
    HostStatus status = status_of_put(put);
    const auto unfit = std::find_if(writes.begin(), writes.end(), [&](const HeldWrite& held) { return held.end > put.put; });
    if (unfit != writes.end()) status.held_write_site = unfit->site;
    return status;
}

// The writes held in the write-behind buffer, the carried ones first, each
// end counted from the buffer's front.
std::vector<HeldWrite> buffer_writes(const OpenFile& file) {
    std::vector<HeldWrite> writes = file.carry_writes;
    for (const HeldWrite& held : file.behind_writes) writes.push_back({file.carry + held.end, held.site});
    return writes;
}

// The writes of those that hold bytes before `count`, cut there; or those
// that hold bytes after it, counted from it.
std::vector<HeldWrite> writes_before(const std::vector<HeldWrite>& writes, std::size_t count) {
    std::vector<HeldWrite> taken;
    for (const HeldWrite& held : writes) {
        taken.push_back({std::min(held.end, count), held.site});
        if (held.end >= count) break;
    }
    return taken;
}
std::vector<HeldWrite> writes_after(const std::vector<HeldWrite>& writes, std::size_t count) {
    std::vector<HeldWrite> taken;
    for (const HeldWrite& held : writes) {
        if (held.end > count) taken.push_back({held.end - count, held.site});
    }
    return taken;
}

// The file offset of the write-behind buffer's front.
std::int64_t buffer_start(const OpenFile& file) { return file.behind_start - static_cast<std::int64_t>(file.carry); }

// The outcome of writing out the buffer's first `count` bytes.
HostStatus write_out_held(OpenFile& file, std::size_t count) {
    const BlockPut put = write_block_at(file.descriptor.get(), file.behind.get(), count, buffer_start(file));
    if (put.put == count) return {};
    return failure_of(put, buffer_writes(file));
}

// What the write-behind buffer holds is given up: a write-out failed, and
// the run stops at that failure.
void drop_behind(OpenFile& file) {
    file.behind_length = 0;
    file.behind_writes.clear();
    file.carry = 0;
    file.carry_writes.clear();
}

// The outcome of the block the writer thread has in hand, once it is on the
// file: a failure is reported, as written out here, at the site of the
// first write in it that did not go out in full.
HostStatus settle_writer(OpenFile& file) {
    if (!file.out_pending) return {};
    file.writer->get()->wait_for(file.out);
    file.out_pending = false;
    if (file.out.outcome.put == file.out.count) return {};
    return failure_of(file.out.outcome, file.out_writes);
}

// Writes out everything the host holds for the file, the block the writer
// has in hand first. Bytes that no longer fit are lost, and the status says
// so to the channel that is writing. A block that a bulk copy has already
// tried to write out, just as it is now, is not written again: its failure
// is the one this write meets.
HostStatus write_behind(OpenFile& file) {
    const HostStatus earlier = settle_writer(file);
    if (!earlier.ok()) {
        drop_behind(file);
        return earlier;
    }
    if (file.behind_length == 0 && file.carry == 0) return {};
    const std::optional<FailedWriteOut> failed = std::exchange(file.failed_write_out, std::nullopt);
    const HostStatus status = failed && failed->start == file.behind_start && failed->size == file.behind_length
                                  ? failed->status
                                  : write_out_held(file, file.carry + file.behind_length);
    drop_behind(file);
    return status;
}

// Writes out the write-behind block, full with `size` bytes, up to the last
// page edge it reaches; the bytes past it, and the `past` bytes put behind
// the block in its room, go to the front of the next block. With a writer
// thread the block is handed to it and the next one fills in the spare
// buffer; the only wait is for the block handed over before. The status is
// that of a failure known now: of the block before, or of this one written
// here, which is then left as it was.
HostStatus write_out_full(OpenFile& file, std::size_t size, std::size_t past) {
    const std::optional<FailedWriteOut> failed = std::exchange(file.failed_write_out, std::nullopt);
    if (failed && failed->start == file.behind_start && failed->size == size) return failed->status;
    const HostStatus earlier = settle_writer(file);
    if (!earlier.ok()) return earlier;
    const std::size_t held = file.carry + size;
    const std::int64_t from = buffer_start(file);
    const std::int64_t end = file.behind_start + static_cast<std::int64_t>(size);
    const std::int64_t edge = end / static_cast<std::int64_t>(kFilePage) * static_cast<std::int64_t>(kFilePage);
    const std::size_t count = edge > from ? static_cast<std::size_t>(edge - from) : held;
    const std::vector<HeldWrite> writes = buffer_writes(file);
    const unsigned char* const written = file.behind.get();
    if (BlockWriter* const writer = file.writer != nullptr ? file.writer->get() : nullptr) {
        file.out = BlockWrite{file.descriptor.get(), written, count, from, {}};
        file.out_writes = writes_before(writes, count);
        writer->hand_over(file.out);
        file.out_pending = true;
        if (!file.spare) file.spare = new_host_block(kBehindBufferRoom);
        std::swap(file.behind, file.spare);
    } else {
        const BlockPut put = write_block_at(file.descriptor.get(), written, count, from);
        if (put.put != count) return failure_of(put, writes);
    }
    std::memmove(file.behind.get(), written + count, held - count + past);
    file.carry = held - count;
    file.carry_writes = writes_after(writes, count);
    file.behind_start = end;
    file.behind_length = 0;
    file.behind_writes.clear();
    return {};
}

HostResult<std::size_t> read_stream(OpenFile& file, std::span<unsigned char> buffer) {
    for (;;) {
        // A device may keep a read waiting: a stop signal ends the wait. The wait
        // comes first, so that a stop signal cannot slip in before a read that blocks.
        const ssize_t got = retry_interrupted(OnInterrupt::stop_now, [&] {
            wait_for_handle(file.descriptor.get(), POLLIN, -1);
            return ::read(file.descriptor.get(), buffer.data(), buffer.size());
        });
        if (got >= 0) return {static_cast<std::size_t>(got), {}};
        // A device also written without waiting: its bytes went meanwhile.
        if (errno != EAGAIN) return {0, status_of(errno, HostCall::read)};
    }
}

// Waits until a device that took nothing may take more. A device that holds
// the write back (a reader that takes nothing, a stopped terminal, a serial
// line without handshake) must not keep the run from stopping: once a stop
// signal has come it is given a short while to take the rest of the line,
// so that the line is whole where it can be, and then the run stops.
void wait_to_write(OpenFile& file) {
    if (!stop_signal_due()) {
        wait_for_handle_or_stop(file.descriptor.get(), POLLOUT, -1);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!file.stop_grace_end) file.stop_grace_end = now + kStopGrace;
    if (now >= *file.stop_grace_end) check_stop_signal();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*file.stop_grace_end - now);
    pollfd entry{file.descriptor.get(), POLLOUT, 0};
    static_cast<void>(::poll(&entry, 1, static_cast<int>(left.count())));
}

// A device or FIFO takes the bytes in as few calls as it can: a FIFO's
// reader gets each line at once, in one piece where it fits.
HostResult<std::size_t> write_stream(OpenFile& file, std::span<const unsigned char> bytes) {
    if (!file.writes_without_waiting) {
        const int flags = ::fcntl(file.descriptor.get(), F_GETFL);
        file.writes_without_waiting = flags >= 0 && ::fcntl(file.descriptor.get(), F_SETFL, flags | O_NONBLOCK) == 0;
    }
    HostResult<std::size_t> result;
    while (result.value < bytes.size()) {
        const ssize_t put = ::write(file.descriptor.get(), bytes.data() + result.value, bytes.size() - result.value);
        if (put > 0) {
            result.value += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            wait_to_write(file);
            continue;
        }
        if (put < 0) result.status = status_of(errno, HostCall::write);
        break;
    }
    return result;
}

// Maps the window that holds the file position, unless the file ends
// within it or the host does not map this file.
bool map_ahead(OpenFile& file) {
    unmap_window(file.window);
    const std::size_t size = file.mapped_window;
    if (size == 0) return false;
    struct stat info {};
    const std::int64_t start = file.position / static_cast<std::int64_t>(size) * static_cast<std::int64_t>(size);
    if (::fstat(file.descriptor.get(), &info) != 0 || info.st_size < start + static_cast<std::int64_t>(size + kWindowRoom)) {
        return false;
    }
    file.window = map_window(file.descriptor.get(), start, size + kWindowRoom);
    if (file.window.bytes == nullptr) {
        file.mapped_window = 0;
        return false;
    }
    file.ahead_bytes = file.window.bytes;
    file.ahead_start = start;
    file.ahead_length = size;
    file.ahead_room = size + kWindowRoom;
    return true;
}

// A window that met a page the file no longer has: the file was cut by
// another program. From here on the file is read in blocks, which see its
// end where it is now.
void drop_spoilt_window(OpenFile& file) {
    unmap_window(file.window);
    file.mapped_window = 0;
    file.ahead_bytes = nullptr;
    file.ahead_length = 0;
}

// Whether the bytes taken from the window up to the file offset `end` are
// the file's: none of its pages was gone when met, and, where zero bytes
// were among them, the file still reaches that far. A cut in the middle of
// a page leaves zero bytes after it instead of a page that is gone.
bool window_holds(const OpenFile& file, std::int64_t end, bool zero_bytes_taken) {
    if (file.window.bytes == nullptr) return true;
    if (!window_intact(file.window)) return false;
    if (!zero_bytes_taken) return true;
    struct stat info {};
    return ::fstat(file.descriptor.get(), &info) != 0 || info.st_size >= end;
}

HostResult<std::size_t> read_regular(OpenFile& file, std::span<unsigned char> buffer) {
    HostResult<std::size_t> result;
    result.status = write_behind(file);
    if (!result.status.ok()) return result;
    while (result.value < buffer.size()) {
        const std::int64_t ahead_end = file.ahead_start + static_cast<std::int64_t>(file.ahead_length);
        if (file.ahead_bytes != nullptr && file.position >= file.ahead_start && file.position < ahead_end) {
            const std::size_t offset = static_cast<std::size_t>(file.position - file.ahead_start);
            const std::size_t count = std::min(buffer.size() - result.value, file.ahead_length - offset);
            unsigned char* const taken = buffer.data() + result.value;
            std::memcpy(taken, file.ahead_bytes + offset, count);
            const bool zero_bytes = file.window.bytes != nullptr && std::memchr(taken, 0, count) != nullptr;
            if (!window_holds(file, file.position + static_cast<std::int64_t>(count), zero_bytes)) {
                drop_spoilt_window(file);
                continue;
            }
            result.value += count;
            file.position += static_cast<std::int64_t>(count);
            continue;
        }
        if (map_ahead(file)) continue;
        if (!file.ahead) file.ahead = new_host_block(kReadBlockRoom);
        file.ahead_bytes = file.ahead.get();
        file.ahead_room = kReadBlockRoom;
        const ssize_t got = retry_interrupted(OnInterrupt::stop_now, [&] {
            return ::pread(file.descriptor.get(), file.ahead.get(), kReadBlock, static_cast<off_t>(file.position));
        });
        if (got < 0) {
            file.ahead_length = 0;
            result.status = status_of(errno, HostCall::read);
            return result;
        }
        file.ahead_start = file.position;
        file.ahead_length = static_cast<std::size_t>(got);
        std::memset(file.ahead.get() + got, 0, kScanOverRead);
        if (got == 0) break;
    }
    return result;
}

// Whether the write-behind buffer holds bytes that end elsewhere than at the
// file position.
bool behind_elsewhere(const OpenFile& file) {
    return (file.behind_length > 0 || file.carry > 0) &&
           file.behind_start + static_cast<std::int64_t>(file.behind_length) != file.position;
}

HostResult<std::size_t> write_regular(OpenFile& file, std::span<const unsigned char> bytes) {
    // What is read ahead may be overwritten now.
    file.ahead_length = 0;
    if (behind_elsewhere(file) || bytes.size() >= kHostBlock) {
        const HostStatus held = write_behind(file);
        if (!held.ok()) return {0, held};
    }
    if (bytes.size() >= kHostBlock) {
        HostResult<std::size_t> put = write_at(file, bytes.data(), bytes.size(), file.position);
        file.position += static_cast<std::int64_t>(put.value);
        return put;
    }
    if (file.behind_length > 0 && file.behind_length + bytes.size() > kHostBlock) {
        const HostStatus held = write_out_full(file, file.behind_length, 0);
        if (!held.ok()) {
            drop_behind(file);
            return {0, held};
        }
    }
    if (!file.behind) file.behind = new_host_block(kBehindBufferRoom);
    if (file.behind_length == 0 && file.carry == 0) file.behind_start = file.position;
    std::memcpy(file.behind.get() + file.carry + file.behind_length, bytes.data(), bytes.size());
    file.behind_length += bytes.size();
    // Writes of one call in a row are kept as one.
    const CallSite site = site_of_current_call(file);
    if (!file.behind_writes.empty() && file.behind_writes.back().site == site) {
        file.behind_writes.back().end = file.behind_length;
    } else {
        file.behind_writes.push_back({file.behind_length, site});
    }
    file.position += static_cast<std::int64_t>(bytes.size());
    return {bytes.size(), {}};
}

}  // namespace

namespace {

bool writer_wanted(LinuxFileSystem::WriterThread writer) {
    using WriterThread = LinuxFileSystem::WriterThread;
    return writer == WriterThread::on || (writer == WriterThread::with_a_second_core && second_core_available());
}

LinuxFileSystem::WriterThread writer_setting(const std::optional<std::string>& setting) {
    using WriterThread = LinuxFileSystem::WriterThread;
    if (setting == "on") return WriterThread::on;
    if (setting == "off") return WriterThread::off;
    return WriterThread::with_a_second_core;
}

}  // namespace

LinuxFileSystem::LinuxFileSystem(std::size_t mapped_window, WriterThread writer)
    : mapped_window_(mapped_window), writer_(writer_wanted(writer)) {}

LinuxFileSystem::LinuxFileSystem(const HostSettings& settings, std::size_t mapped_window)
    : mapped_window_(mapped_window),
      com1_(settings.com1),
      com2_(settings.com2),
      writer_(writer_wanted(writer_setting(settings.writer_thread))) {}

LinuxFileSystem::~LinuxFileSystem() {
    // Nobody is left to be told of a failure.
    while (!files_.empty()) static_cast<void>(close(files_.begin()->first));
}

LinuxFileSystem::OpenFile* LinuxFileSystem::find(HostHandle handle) {
    const auto found = files_.find(handle);
    return found == files_.end() ? nullptr : found->second.get();
}

HostResult<HostHandle> LinuxFileSystem::adopt(Descriptor descriptor) {
    struct stat info {};
    if (::fstat(descriptor.get(), &info) != 0) return {-1, status_of(errno, HostCall::open)};
    // A directory is no file to open.
    if (S_ISDIR(info.st_mode)) return {-1, dos_error_status(dos::access_denied)};
    // Opened without waiting for a serial line's carrier; transfers wait.
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags >= 0) ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<OpenFile>();
    file->descriptor = std::move(descriptor);
    file->regular = S_ISREG(info.st_mode);
    file->writer = &writer_;
    const HostHandle handle = next_handle_++;
    files_.emplace(handle, std::move(file));
    return {handle, {}};
}

HostResult<HostHandle> LinuxFileSystem::open(const std::string& host_path, HostAccess access) {
    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= access == HostAccess::read ? O_RDONLY : access == HostAccess::write ? O_WRONLY : O_RDWR;
    // A serial line opens without waiting for its carrier; a FIFO, though,
    // waits for its other end, as a reader of it expects.
    struct stat info {};
    const bool fifo = ::stat(host_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    if (!fifo) flags |= O_NONBLOCK;
    // Read-write, the run would be a reader of its own FIFO: what it writes
    // after the real reader has left would wait there and be lost unnoticed.
    if (fifo && access == HostAccess::read_write) flags = (flags & ~O_RDWR) | O_WRONLY;
    Descriptor opened{open_retrying(host_path, flags, 0)};
    if (!opened) return {-1, open_failure(errno, host_path, HostCall::open)};
    const int descriptor = opened.get();
    const HostResult<HostHandle> adopted = adopt(std::move(opened));
    if (!adopted.status.ok() || !find(adopted.value)->regular) return adopted;
    // A file opened only for reading is read through mapped windows, except
    // on tmpfs, which maps its pages one at a time: there a block read costs less.
    struct statfs where {};
    if (access == HostAccess::read && ::fstatfs(descriptor, &where) == 0 && where.f_type != TMPFS_MAGIC) {
        find(adopted.value)->mapped_window = mapped_window_;
    }
    // Another run that reads or writes the file at the same time would
    // overwrite or miss what this one writes: readers share the file,
    // a writer has it alone. The lock belongs to this open, so a second
    // channel of the same run on the file is refused like another run.
    struct flock lock {};
    lock.l_type = access == HostAccess::read ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        // A file system that grants no locks at all (some network mounts)
        // leaves the file unlocked rather than refusing every open on it.
        if (error != EAGAIN && error != EACCES) return adopted;
        // The refusal is what the caller hears of; the close of a file
        // opened only to be locked has nothing to write out.
        static_cast<void>(close(adopted.value));
        return {-1, status_of(error, HostCall::lock)};
    }
    return adopted;
}

HostResult<HostHandle> LinuxFileSystem::create(const std::string& host_path) {
    // Not emptied: another run may have made the file, and begun writing
    // it, since the open that found it missing.
    Descriptor created{open_retrying(host_path, O_CLOEXEC | O_NOCTTY | O_RDWR | O_CREAT, 0666)};
    if (!created) return {-1, open_failure(errno, host_path, HostCall::create)};
    return adopt(std::move(created));
}

HostStatus LinuxFileSystem::close(HostHandle handle) {
    const auto found = files_.find(handle);
    if (found == files_.end()) return dos_error_status(dos::invalid_handle);
    std::unique_ptr<OpenFile> file = std::move(found->second);
    files_.erase(found);
    HostStatus status = write_behind(*file);
    // The modes go back once what was written has gone out; keys typed on the
    // terminal stay in its queue, for the keyboard or for the shell after the run.
    restore_terminal_modes(file->device_modes, RestoreWhen::after_the_output);
    // Linux releases the descriptor even when close reports a failure: no retry.
    if (file->descriptor.close() != 0 && status.ok() && errno != EINTR) status = status_of(errno, HostCall::close);
    return status;
}

HostResult<std::size_t> LinuxFileSystem::read(HostHandle handle, std::span<unsigned char> buffer) {
    // Nothing is taken yet: a stop signal that came meanwhile stops the run here.
    check_stop_signal();
    OpenFile* file = find(handle);
    if (file == nullptr) return {0, dos_error_status(dos::invalid_handle)};
    return file->regular ? read_regular(*file, buffer) : read_stream(*file, buffer);
}

HostResult<std::size_t> LinuxFileSystem::write(HostHandle handle, std::span<const unsigned char> bytes) {
    OpenFile* file = find(handle);
    if (file == nullptr) return {0, dos_error_status(dos::invalid_handle)};
    // A stop signal is not acted on here, where a line may be half written,
    // but at the next read or wait, which comes between two lines.
    if (!bytes.empty()) return file->regular ? write_regular(*file, bytes) : write_stream(*file, bytes);
    if (!file->regular) return {};
    // A write of no bytes cuts the file at the current position.
    HostResult<std::size_t> cut;
    cut.status = write_behind(*file);
    if (!cut.status.ok()) return cut;
    file->ahead_length = 0;
    if (::ftruncate(file->descriptor.get(), static_cast<off_t>(file->position)) != 0) {
        cut.status = status_of(errno, HostCall::write);
    }
    return cut;
}

HostResult<std::int64_t> LinuxFileSystem::seek(HostHandle handle, std::int64_t offset, SeekOrigin origin) {
    OpenFile* file = find(handle);
    if (file == nullptr) return {0, dos_error_status(dos::invalid_handle)};
    HostResult<std::int64_t> result;
    result.status = write_behind(*file);
    if (!result.status.ok()) return result;
    if (!file->regular) {
        const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
        const off_t moved = ::lseek(file->descriptor.get(), static_cast<off_t>(offset), whence);
        if (moved < 0) return {0, status_of(errno, HostCall::seek)};
        return {static_cast<std::int64_t>(moved), {}};
    }
    std::int64_t base = 0;
    if (origin == SeekOrigin::current) base = file->position;
    if (origin == SeekOrigin::end) {
        struct stat info {};
        if (::fstat(file->descriptor.get(), &info) != 0) return {0, status_of(errno, HostCall::seek)};
        base = static_cast<std::int64_t>(info.st_size);
    }
    if (base + offset < 0) return {0, dos_error_status(dos::seek_error)};
    file->position = base + offset;
    result.value = file->position;
    return result;
}

HostResult<HostDeviceInfo> LinuxFileSystem::device_info(HostHandle handle) {
    OpenFile* file = find(handle);
    if (file == nullptr) return {{}, dos_error_status(dos::invalid_handle)};
    struct stat info {};
    if (::fstat(file->descriptor.get(), &info) != 0) return {{}, status_of(errno, HostCall::device)};
    HostDeviceInfo device;
    device.character_device = S_ISCHR(info.st_mode);
    device.fifo = S_ISFIFO(info.st_mode);
    if (device.character_device) {
        struct stat standard {};
        device.console_input = ::fstat(STDIN_FILENO, &standard) == 0 && S_ISCHR(standard.st_mode) &&
                               standard.st_rdev == info.st_rdev;
        device.console_output = ::fstat(STDOUT_FILENO, &standard) == 0 && S_ISCHR(standard.st_mode) &&
                                standard.st_rdev == info.st_rdev;
    }
    return {device, {}};
}

HostStatus LinuxFileSystem::set_raw(HostHandle handle) {
    OpenFile* file = find(handle);
    if (file == nullptr) return dos_error_status(dos::invalid_handle);
    // Only a terminal has a transfer mode to switch; other devices pass bytes as they are.
    if (::isatty(file->descriptor.get()) != 1) return {};
    if (!enter_raw_modes(file->device_modes, file->descriptor.get())) return status_of(errno, HostCall::device);
    return {};
}

FileIdentity LinuxFileSystem::identity(HostHandle handle) {
    OpenFile* file = find(handle);
    struct stat info {};
    if (file == nullptr || ::fstat(file->descriptor.get(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> LinuxFileSystem::identity_of(const std::string& host_path) {
    struct stat info {};
    if (::stat(host_path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

ReadAheadBlock LinuxFileSystem::lend_read_ahead(HostHandle handle) {
    OpenFile* file = find(handle);
    if (file == nullptr || !file->regular || file->ahead_bytes == nullptr || file->position < file->ahead_start ||
        file->position > file->ahead_start + static_cast<std::int64_t>(file->ahead_length)) {
        return {};
    }
    return {file->ahead_bytes, file->ahead_length, file->ahead_length, file->ahead_room, file->ahead_start,
            file->position};
}

bool LinuxFileSystem::verify_read_ahead(HostHandle handle, std::int64_t end, ZeroBytes zero_bytes) {
    OpenFile* file = find(handle);
    if (file == nullptr || window_holds(*file, end, zero_bytes == ZeroBytes::taken)) return true;
    drop_spoilt_window(*file);
    return false;
}

void LinuxFileSystem::count_as_read(HostHandle handle, std::int64_t position) {
    if (OpenFile* file = find(handle)) file->position = position;
}

WriteBehindBlock LinuxFileSystem::lend_write_behind(HostHandle handle) {
    OpenFile* file = find(handle);
    if (file == nullptr || !file->regular || behind_elsewhere(*file)) return {};
    if (!file->behind) file->behind = new_host_block(kBehindBufferRoom);
    if (file->behind_length == 0 && file->carry == 0) file->behind_start = file->position;
    return {file->behind.get() + file->carry, file->behind_length, kHostBlock, kBehindBlockRoom, file->behind_start,
            file->position};
}

WriteBehindBlock LinuxFileSystem::write_out_full_block(HostHandle handle, std::size_t size, std::size_t past,
                                                       std::span<const HeldWrite> writes) {
    OpenFile* file = find(handle);
    if (file == nullptr || !file->regular || !file->behind || size > kHostBlock) return {};
    file->ahead_length = 0;
    const std::size_t held_before = file->behind_writes.size();
    file->behind_writes.insert(file->behind_writes.end(), writes.begin(), writes.end());
    const HostStatus status = write_out_full(*file, size, past);
    if (!status.ok()) {
        file->behind_writes.resize(held_before);
        file->failed_write_out = FailedWriteOut{status, file->behind_start, size};
        return {};
    }
    file->position = file->behind_start;
    return lend_write_behind(handle);
}

void LinuxFileSystem::count_as_written(HostHandle handle, std::size_t length, std::span<const HeldWrite> writes) {
    OpenFile* file = find(handle);
    if (file == nullptr) return;
    file->behind_writes.insert(file->behind_writes.end(), writes.begin(), writes.end());
    // What is read ahead may be overwritten now, as by any write.
    file->ahead_length = 0;
    file->behind_length = length;
    file->position = file->behind_start + static_cast<std::int64_t>(length);
}

char LinuxFileSystem::current_drive() { return 'C'; }

namespace {

// The working directory as the host spells it; empty when it has none.
std::string working_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

HostResult<std::string> LinuxFileSystem::current_directory(char drive) {
    if (drive != 'C') return {{}, dos_error_status(dos::invalid_drive)};
    const std::string host = working_directory();
    if (host.empty() || host.front() != '/') return {{}, dos_error_status(dos::invalid_drive)};
    return {dos_directory_of(host), {}};
}

std::optional<std::string> LinuxFileSystem::drive_root(char drive) {
    if (drive != 'C') return std::nullopt;
    return std::string("/");
}

std::string LinuxFileSystem::serial_port_path(int port) {
    const std::optional<std::string>& chosen = port == 1 ? com1_ : com2_;
    if (chosen && !chosen->empty()) return *chosen;
    return port == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
}

HostResult<std::vector<std::string>> LinuxFileSystem::list_directory(const std::string& host_dir) {
    const DirectoryStream directory{::opendir(host_dir.c_str())};
    if (!directory) {
        HostStatus status = status_of(errno, HostCall::directory);
        if (status.code == dos::file_not_found) status = dos_error_status(dos::path_not_found);
        return {{}, status};
    }
    HostResult<std::vector<std::string>> listing;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") listing.value.emplace_back(name);
    }
    return listing;
}

void open_missing_standard_handles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower numbers are taken by now, so the null device gets this
        // one, which stays open for the whole run.
        Descriptor opened{::open("/dev/null", O_RDWR)};
        if (opened.get() == fd) static_cast<void>(opened.release());
        else if (opened) ::dup2(opened.get(), fd);
    }
}

HostFiles open_host_files(const HostSettings& settings) {
    auto host = std::make_unique<LinuxFileSystem>(settings);
    BlockLender* const lender = host.get();
    return {std::move(host), lender};
}

}  // namespace wendrak
