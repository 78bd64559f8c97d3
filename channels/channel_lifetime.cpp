#include "channels/channel_lifetime.h"

namespace wendrak {

void release_channel(ChannelTable& table, int number) {
    std::unique_ptr<ChannelRecord>& slot = table.channels[static_cast<std::size_t>(number)];
    if (!slot) return;
    // The channel is given up because of an error already being raised.
    if (slot->handle >= 0) static_cast<void>(table.file_system->close(slot->handle));
    slot.reset();
}

}  // namespace wendrak
