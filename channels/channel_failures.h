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

/// The console and printer words answer no question about their input or
/// length: KYBD:, SCRN: and LPT1: to LPT3: raise 5, CONS: raises 54.
void refuse_console_and_printer_words(const ChannelRecord& record);

/// Raises the error for a failed read, write or close call on a channel.
/// A failed write-out of bytes the host held is reported where the status
/// says the write that did not go out was made.
[[noreturn]] void fail_channel_call(ChannelTable& table, ChannelRecord& record, const HostStatus& status);

/// A write that fell short: the channel is released, then "Disk full" on a
/// disk file or a device error on a character device, reported as
/// fail_channel_call reports it.
[[noreturn]] void fail_short_write(ChannelTable& table, ChannelRecord& record, const HostStatus& status);

}  // namespace wendrak
