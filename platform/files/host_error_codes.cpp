/*
 * Turns a failed host call's errno into the DOS-style status that the file layer passes up.
 * host_status_of picks the case from the call and the errno, and the small builders above it fill
 * in the status. Nothing is kept between calls, and errno itself is not read, so the caller must
 * save it before another call changes it.
 */
#include "platform/files/host_error_codes.h"

#include <cerrno>

namespace wendrak {

namespace {

HostStatus device_failure(std::uint8_t critical_code) {
    return device_failure_status(DeviceFailure{critical_code, true, 0});
}

// Both codes stay 0: short_write alone marks this status as failed.
HostStatus full_medium() {
    HostStatus status;
    status.short_write = true;
    return status;
}

}  // namespace

HostStatus dos_error_status(std::uint8_t code, std::uint8_t extended) {
    return HostStatus{code, extended, std::nullopt, false, std::nullopt};
}

HostStatus dos_error_status(std::uint8_t code) { return dos_error_status(code, code); }

HostStatus device_failure_status(const DeviceFailure& failure) {
    // A write-protected medium has critical code 0, so test whether device_failure is present, not
    // its value.
    HostStatus status = dos_error_status(dos::general_failure);
    status.device_failure = failure;
    return status;
}

HostStatus host_status_of(int errno_value, HostCall call) {
    // A lock held by another run leaves the file unsafe to share: a
    // sharing violation.
    if (call == HostCall::lock) return dos_error_status(dos::access_denied, dos::sharing_violation);
    // EAGAIN gives extended code 0x21 here, but 0x20 for a lock, which has already returned.
    switch (errno_value) {
    case ENOENT:
        // The path is unknown here; open_failure checks beforehand for a missing parent directory.
        return dos_error_status(dos::file_not_found);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dos_error_status(dos::path_not_found);
    case EACCES:
    case EPERM:
    case EISDIR:
        return dos_error_status(dos::access_denied);
    case ETXTBSY:
    case EBUSY:
        // Another user of the file holds it in a way that excludes us.
        return dos_error_status(dos::access_denied, dos::sharing_violation);
    case EAGAIN:
        return dos_error_status(dos::access_denied, dos::lock_violation);
    case EMFILE:
    case ENFILE:
        return dos_error_status(dos::too_many_open_files);
    case ENOMEM:
        return dos_error_status(dos::insufficient_memory);
    case EBADF:
        return dos_error_status(dos::invalid_handle);
    case ESPIPE:
    case EOVERFLOW:
        return dos_error_status(dos::seek_error);
    case EROFS:
        return device_failure(critical::write_protected);
    case EIO:
        return device_failure(critical::general_failure);
    case ENXIO:
    case ENODEV:
        return device_failure(critical::unknown_unit);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        // A full medium refuses a new directory entry when creating, and
        // cuts a write short otherwise.
        if (call == HostCall::create || call == HostCall::open) {
            return dos_error_status(dos::access_denied, dos::cannot_make_entry);
        }
        if (call == HostCall::write || call == HostCall::close) return full_medium();
        return dos_error_status(dos::general_failure);
    // Errno 0 would end here as 31, so status_of_put passes ENOSPC for a short write without an
    // error.
    default:
        return dos_error_status(dos::general_failure);
    }
}

}  // namespace wendrak
