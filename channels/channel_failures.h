#pragma once

#include "channels/channel_table.h"
#include "runtime/run_error.h"

namespace wendrak {

/// The run-time error for a device failure reported by the host, by the
/// first row of the device-failure rules that applies.
ErrorCode device_failure_error(const DeviceFailure& failure, std::uint8_t extended_error);

/// The sharing test: 70 for a sharing or lock violation, 75 otherwise.
ErrorCode sharing_test_error(const HostStatus& status);

/// Turns a device failure reported during a host call into its run-time
/// error. Never returns into the failed operation.
[[noreturn]] void on_device_failure(const DeviceFailure& failure, std::uint8_t extended_error);

/// Closes the host handle of the channel open under the number, ignoring its
/// outcome, and frees the number. Does nothing when the number is free.
void release_channel(ChannelTable& table, int number);

/// Releases a channel that is being opened or closed if the operation
/// is abandoned by an error, so that a failed open leaves the number free.
class ReleaseOnFailure {
public:
    /// Watches the channel open under the number.
    ReleaseOnFailure(ChannelTable& table, int number) : table_(table), number_(number) {}
    ~ReleaseOnFailure() {
        if (armed_) release_channel(table_, number_);
    }
    ReleaseOnFailure(const ReleaseOnFailure&) = delete;
    ReleaseOnFailure& operator=(const ReleaseOnFailure&) = delete;
    /// The operation completed: keep the channel as it is.
    void completed() { armed_ = false; }

private:
    ChannelTable& table_;
    int number_;
    bool armed_ = true;
};

/// The console and printer words answer no question about their input or
/// length: KYBD:, SCRN: and LPT1: to LPT3: raise 5, CONS: raises 54.
void refuse_console_and_printer_words(const ChannelRecord& record);

/// Moves the channel's file position; a failure raises "Bad record number".
std::int64_t seek_channel(ChannelTable& table, ChannelRecord& record, std::int64_t offset, SeekOrigin origin);

/// Raises the error for a failed read, write or close call on a channel.
[[noreturn]] void fail_channel_call(ChannelTable& table, ChannelRecord& record, const HostStatus& status);

/// A write that fell short: the channel is released, then "Disk full" on a
/// disk file or a device error on a character device.
[[noreturn]] void fail_short_write(ChannelTable& table, ChannelRecord& record);

}  // namespace wendrak
