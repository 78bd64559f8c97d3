#include "platform/files/host_error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace wendrak {
namespace {

TEST(HostErrorCodes, EachHostFailureHasItsDosMeaning) {
    constexpr int none = -1;
    struct Case {
        int errno_value;
        HostCall call;
        int code;
        int extended;
        int critical;  // device failure code, or none
        bool short_write;
    };
    const Case cases[] = {
        {ENOENT, HostCall::open, 2, 2, none, false},         // file not found
        {ENOTDIR, HostCall::open, 3, 3, none, false},        // path not found
        {ENAMETOOLONG, HostCall::open, 3, 3, none, false},
        {ELOOP, HostCall::open, 3, 3, none, false},
        {EACCES, HostCall::open, 5, 5, none, false},         // access denied
        {EPERM, HostCall::open, 5, 5, none, false},
        {EISDIR, HostCall::open, 5, 5, none, false},
        {ETXTBSY, HostCall::open, 5, 0x20, none, false},     // sharing violation
        {EBUSY, HostCall::open, 5, 0x20, none, false},
        {EAGAIN, HostCall::open, 5, 0x21, none, false},      // lock violation
        {EMFILE, HostCall::open, 4, 4, none, false},         // too many open files
        {ENFILE, HostCall::open, 4, 4, none, false},
        {ENOMEM, HostCall::open, 8, 8, none, false},
        {EBADF, HostCall::read, 6, 6, none, false},
        {ESPIPE, HostCall::seek, 25, 25, none, false},
        {EROFS, HostCall::open, 31, 31, 0, false},           // write-protected medium
        {EIO, HostCall::read, 31, 31, 0x0C, false},          // a device failure
        {ENXIO, HostCall::open, 31, 31, 1, false},           // no such unit
        {ENODEV, HostCall::open, 31, 31, 1, false},
        {ENOSPC, HostCall::create, 5, 0x52, none, false},    // cannot make a directory entry
        {EDQUOT, HostCall::create, 5, 0x52, none, false},
        {ENOSPC, HostCall::write, 0, 0, none, true},         // the medium is full
        {EDQUOT, HostCall::write, 0, 0, none, true},
        {EFBIG, HostCall::write, 0, 0, none, true},          // the file-size limit
        {ENOSPC, HostCall::close, 0, 0, none, true},
        {EINVAL, HostCall::open, 31, 31, none, false},       // anything else: general failure
        {EAGAIN, HostCall::lock, 5, 0x20, none, false},      // another open holds the file
        {ENOLCK, HostCall::lock, 5, 0x20, none, false},      // no lock to be had: not safe to share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strerrorname_np(c.errno_value)) + " call " + std::to_string(static_cast<int>(c.call)));
        const HostStatus status = host_status_of(c.errno_value, c.call);
        EXPECT_EQ(c.code, status.code);
        EXPECT_EQ(c.extended, status.extended);
        EXPECT_EQ(c.critical, status.device_failure ? status.device_failure->code : none);
        EXPECT_EQ(c.short_write, status.short_write);
        EXPECT_FALSE(status.ok());
    }
}

}  // namespace
}  // namespace wendrak
