/*
 * Turns failed host calls and device failures into run-time errors. For a channel call a short
 * write is dealt with first, then a device failure, then the sharing test, and the error is raised
 * either at the site of a held write or at the call in force. Only a short write frees the channel
 * here; after the other failures the record stays in the table.
 */
#include "channels/channel_failures.h"

#include "channels/channel_lifetime.h"
#include "runtime/run_error_codes.h"
#include "platform/files/host_error_codes.h"

namespace wendrak {

namespace {

bool is_sharing_failure(std::uint8_t extended_error) {
    return extended_error == dos::sharing_violation || extended_error == dos::lock_violation;
}

// A failure counts as a character device's only when the host reports a
// non-disk failure of a device whose attribute word has bit 7 clear.
bool is_character_device_failure(const DeviceFailure& failure) {
    // With disk false, attribute 0x8000 gives true, while 0x0080 gives false and is judged as a
    // disk failure.
    return !failure.disk && (failure.attribute & 0x80) == 0;
}

// The error of a failed host call, at the site of the held write it names
// or else at the program's call in force.
[[noreturn]] void raise_for(const HostStatus& status, ErrorCode code) {
    if (status.held_write_site) raise_error_at(code, *status.held_write_site);
    raise_error(code);
}

}  // namespace

ErrorCode device_failure_error(const DeviceFailure& failure, std::uint8_t extended_error) {
    const bool character = is_character_device_failure(failure);
    // This test comes before the switch, so a lock violation gives permission denied whatever
    // critical code came with it.
    if (is_sharing_failure(extended_error)) return err::permission_denied;
    switch (failure.code) {
    case critical::write_protected:
        return err::permission_denied;
    case critical::unknown_unit:
        return err::device_unavailable;
    case critical::out_of_paper:
        return err::out_of_paper;
    case critical::write_fault:
        return err::device_fault;
    case critical::not_ready:
        return character ? err::device_timeout : err::disk_not_ready;
    case critical::unknown_media:
        // A character device has no media error and falls through to the device I/O error after
        // the switch.
        if (!character) return err::disk_media_error;
        break;
    default:
        break;
    }
    return err::device_io_error;
}

ErrorCode sharing_test_error(const HostStatus& status) {
    return is_sharing_failure(status.extended) ? err::permission_denied : err::path_file_access_error;
}

void on_device_failure(const DeviceFailure& failure, std::uint8_t extended_error) {
    raise_error(device_failure_error(failure, extended_error));
}

void fail_channel_call(ChannelTable& table, ChannelRecord& record, const HostStatus& status) {
    // Taken first because this path also frees the channel; it raises, so the lines below do not
    // run.
    if (status.short_write) fail_short_write(table, record, status);
    if (status.device_failure) raise_for(status, device_failure_error(*status.device_failure, status.extended));
    raise_for(status, is_character_device(record) ? err::device_io_error : sharing_test_error(status));
}

void fail_short_write(ChannelTable& table, ChannelRecord& record, const HostStatus& status) {
    // Read before the release, which destroys the record; the reference must not be used after
    // that.
    const bool character = is_character_device(record);
    release_channel(table, record.number);
    raise_for(status, character ? err::device_io_error : err::disk_full);
}

void refuse_console_and_printer_words(const ChannelRecord& record) {
    switch (record.device) {
    case DeviceKind::kybd:
    case DeviceKind::scrn:
    case DeviceKind::lpt1:
    case DeviceKind::lpt2:
    case DeviceKind::lpt3:
        raise_error(err::illegal_function_call);
    case DeviceKind::cons:
        raise_error(err::bad_file_mode);
    // Disk and serial channels return to the caller, which goes on with its question.
    default:
        return;
    }
}

}  // namespace wendrak
