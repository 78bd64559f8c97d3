#pragma once

#include "channels/channel_table.h"

namespace wendrak {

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

}  // namespace wendrak
