#include <algorithm>

#include "channels/channel_failures.h"
#include "channels/channel_lifetime.h"
#include "channels/channel_io.h"
#include "channels/file_names.h"
#include "channels/host_names.h"
#include "channels/open_decision.h"
#include "runtime/run_error_codes.h"
#include "platform/files/host_error_codes.h"
#include "runtime/call_site.h"

namespace wendrak {

namespace {

constexpr std::size_t kDiskBufferSize = 512;
constexpr std::size_t kRandomBufferSize = 128;
constexpr std::int64_t kEndOfTextScan = 128;

// What the open needs from the caller's arguments.
struct OpenRequest {
    int channel;
    OpenMode mode;
    int access_request;  // 0 none, 1 read, 2 write, 3 read and write
    int record_length;   // -1 for the default
};

bool is_known_mode(int mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 0x20; }

bool device_accepts(DeviceKind device, OpenMode mode) {
    switch (device) {
    case DeviceKind::kybd:
        return mode == OpenMode::input;
    case DeviceKind::scrn:
    case DeviceKind::lpt1:
    case DeviceKind::lpt2:
    case DeviceKind::lpt3:
        return mode == OpenMode::output || mode == OpenMode::random;
    case DeviceKind::cons:
        return mode == OpenMode::output;
    case DeviceKind::com1:
    case DeviceKind::com2:
        return mode != OpenMode::binary;
    default:
        return false;
    }
}

ChannelRecord& insert_record(ChannelTable& table, const OpenRequest& request, std::size_t buffer_size) {
    auto record = std::make_unique<ChannelRecord>();
    record->number = request.channel;
    record->mode = request.mode;
    record->flags = channel_flag::more_data;
    set_channel_buffer(*record, buffer_size);
    std::unique_ptr<ChannelRecord>& slot = table.channels[static_cast<std::size_t>(request.channel)];
    slot = std::move(record);
    return *slot;
}

bool writes(OpenMode mode) { return mode == OpenMode::output || mode == OpenMode::append; }

// Asks the host what the handle is; a character device gets raw transfer,
// a one-byte buffer in the sequential modes, and Output in place of Append.
// A FIFO written to is a stream like a character device: no end to seek
// to, no end-of-text byte to look for, and each line passes at once to
// its reader. Read from, it keeps the rules of a file, taken in blocks.
void take_device_information(ChannelTable& table, ChannelRecord& record) {
    FileSystem& host = *table.file_system;
    const HostResult<HostDeviceInfo> info = host.device_info(record.handle);
    if (!info.status.ok()) fail_channel_call(table, record, info.status);
    if (!info.value.character_device && !(info.value.fifo && writes(record.mode))) {
        record.identity = host.identity(record.handle);
        return;
    }
    record.flags |= channel_flag::character_device;
    if (info.value.console_input) record.flags |= channel_flag::console_input;
    if (info.value.console_output) record.flags |= channel_flag::console_output;
    if (!host.set_raw(record.handle).ok()) raise_error(err::device_io_error);
    if (record.mode == OpenMode::input || record.mode == OpenMode::output || record.mode == OpenMode::append) {
        set_channel_buffer(record, 1);
    }
    if (record.mode == OpenMode::append) record.mode = OpenMode::output;
}

// Writing continues at the first end-of-text byte within the file's last
// 128 bytes, or at its end when there is none; the file is not shortened.
void position_for_append(ChannelTable& table, ChannelRecord& record) {
    const std::int64_t size = seek_channel(table, record, 0, SeekOrigin::end);
    std::int64_t position = 0;
    if (size > 0) {
        position = std::max<std::int64_t>(size - kEndOfTextScan, 0);
        for (;;) {
            seek_channel(table, record, position, SeekOrigin::start);
            if (channel_read_byte(table, record).end) break;
            ++position;
        }
    }
    seek_channel(table, record, position, SeekOrigin::start);
    record.buffer_position = 0;
}

void open_device(ChannelTable& table, DeviceKind device, const OpenRequest& request) {
    if (device == DeviceKind::pipe) raise_error(err::device_unavailable);
    if (!device_accepts(device, request.mode)) raise_error(err::bad_file_mode);
    if (device != DeviceKind::com1 && device != DeviceKind::com2) {
        // The console and printer words have no host handle of their own.
        ChannelRecord& record = insert_record(table, request, 0);
        record.device = device;
        if (record.mode == OpenMode::random) record.mode = OpenMode::output;
        return;
    }
    FileSystem& host = *table.file_system;
    const std::string path = host.serial_port_path(device == DeviceKind::com1 ? 1 : 2);
    const HostAccess access = request.mode == OpenMode::input    ? HostAccess::read
                              : request.mode == OpenMode::output ? HostAccess::write
                                                                 : HostAccess::read_write;
    const HostResult<HostHandle> opened = host.open(path, access);
    if (!opened.status.ok()) {
        if (opened.status.device_failure) on_device_failure(*opened.status.device_failure, opened.status.extended);
        raise_error(err::device_unavailable);
    }
    ChannelRecord& record = insert_record(table, request, 1);
    record.handle = opened.value;
    record.device = device;
    ReleaseOnFailure release{table, request.channel};
    take_device_information(table, record);
    release.completed();
}

HostAccess access_for(const OpenRequest& request) {
    if (request.access_request == 1 || request.mode == OpenMode::input) return HostAccess::read;
    if (request.access_request == 2 || request.mode == OpenMode::output) return HostAccess::write;
    return HostAccess::read_write;
}

[[noreturn]] void raise_for_status(const HostStatus& status, ErrorCode code) {
    if (status.device_failure) on_device_failure(*status.device_failure, status.extended);
    raise_error(code);
}

// Opens the host file, creating it when a mode that writes finds it
// missing; the open rules turn the host's refusals into run-time errors.
HostHandle open_host_file(FileSystem& host, const std::optional<std::string>& path, const OpenRequest& request) {
    const HostAccess access = access_for(request);
    OpenAttempt attempt = OpenAttempt::first;
    for (;;) {
        HostResult<HostHandle> opened;
        if (path) {
            opened = host.open(*path, access);
        } else {
            // No host file: a drive that does not exist, or a name ending in a separator.
            opened.status = dos_error_status(dos::path_not_found);
        }
        if (opened.status.ok()) return opened.value;
        const HostStatus& status = opened.status;
        if (status.device_failure) on_device_failure(*status.device_failure, status.extended);
        const OpenDecision decision = decide_refused_open(status, request.mode, request.access_request, attempt);
        switch (decision.step) {
        case OpenNextStep::raise:
            raise_error(decision.error);
        case OpenNextStep::create_then_open_again: {
            const HostResult<HostHandle> created = host.create(*path);
            if (!created.status.ok()) raise_for_status(created.status, refused_create_error(created.status, request.mode));
            // Created only to be opened again in the channel's access; nothing is written yet.
            static_cast<void>(host.close(created.value));
            attempt = OpenAttempt::after_create;
            continue;
        }
        case OpenNextStep::probe_write_only: {
            const HostResult<HostHandle> write_only = host.open(*path, HostAccess::write);
            // Opened only as a probe; the refusal is what counts.
            if (write_only.status.ok()) static_cast<void>(host.close(write_only.value));
            if (!write_only.status.ok() && write_only.status.code != dos::access_denied) {
                raise_for_status(write_only.status, write_only_probe_error(write_only.status));
            }
            raise_error(write_only_probe_error(write_only.status));
        }
        }
    }
}

// The same file may not be open twice when one of them writes: the same
// full path, or the same host file under another name or link.
void refuse_file_open_elsewhere(ChannelTable& table, const std::string& full_path,
                                const std::optional<std::string>& host_path) {
    const std::optional<FileIdentity> identity =
        host_path ? table.file_system->identity_of(*host_path) : std::nullopt;
    for (const std::unique_ptr<ChannelRecord>& other : table.channels) {
        if (!other || other->device != DeviceKind::disk || other->handle < 0) continue;
        if (other->full_path == full_path) raise_error(err::file_already_open);
        if (identity && !is_character_device(*other) && other->identity == *identity) {
            raise_error(err::file_already_open);
        }
    }
}

void open_disk_file(ChannelTable& table, std::string_view name, const std::string& full_path,
                    const OpenRequest& request) {
    std::size_t buffer_size = kDiskBufferSize;
    if (request.mode == OpenMode::binary) {
        buffer_size = 1;
    } else if (request.record_length != kDefaultRecordLength) {
        buffer_size = static_cast<std::size_t>(request.record_length);
    } else if (request.mode == OpenMode::random) {
        buffer_size = kRandomBufferSize;
    }
    FileSystem& host = *table.file_system;
    const std::optional<std::string> host_path = host_path_of(host, name, table.typed_names);
    if (writes(request.mode)) refuse_file_open_elsewhere(table, full_path, host_path);
    const HostHandle handle = open_host_file(host, host_path, request);

    ChannelRecord& record = insert_record(table, request, buffer_size);
    record.handle = handle;
    record.full_path = full_path;
    ReleaseOnFailure release{table, request.channel};
    take_device_information(table, record);
    if (!is_character_device(record)) {
        if (record.mode == OpenMode::output) record.flags |= channel_flag::truncate_pending;
        if (record.mode == OpenMode::append) position_for_append(table, record);
    }
    release.completed();
}

}  // namespace

void open_channel(ChannelTable& table, std::string_view name, int channel, int record_length, int mode_word,
                  std::source_location where) {
    ProgramCall call{where};
    // The host's DOS level is above 3, so an access or sharing request is always available.
    if (name.empty()) raise_error(err::bad_file_name_or_number);
    const DeviceKind device = device_of_name(name);
    std::string full_path;
    if (device == DeviceKind::disk) full_path = build_full_path(*table.file_system, name);
    // Channel -1 is the system's own and not available to callers.
    if (channel < 1 || channel > 255) raise_error(err::bad_file_name_or_number);
    if (find_channel(table, channel) != nullptr) raise_error(err::file_already_open);
    if (record_length == 0 || record_length < -1 || record_length > 0x7FFF) raise_error(err::illegal_function_call);
    const int mode = mode_word & 0xFF;
    if (!is_known_mode(mode)) raise_error(err::illegal_function_call);
    const OpenRequest request{channel, static_cast<OpenMode>(mode), (mode_word >> 8) & 0x0F, record_length};
    if (device != DeviceKind::disk) {
        open_device(table, device, request);
    } else {
        open_disk_file(table, name, full_path, request);
    }
}

}  // namespace wendrak
