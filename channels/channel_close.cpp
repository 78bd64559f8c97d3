#include "channels/channel_failures.h"
#include "channels/channel_lifetime.h"
#include "channels/channel_io.h"
#include "runtime/call_site.h"

namespace wendrak {

void release_channel(ChannelTable& table, int number) {
    std::unique_ptr<ChannelRecord>& slot = table.channels[static_cast<std::size_t>(number)];
    if (!slot) return;
    // The channel is given up because of an error already being raised.
    if (slot->handle >= 0) static_cast<void>(table.file_system->close(slot->handle));
    slot.reset();
}

void close_channel(ChannelTable& table, ChannelRecord& record) {
    const int number = record.number;
    // A close that fails still frees the channel before its error is raised.
    ReleaseOnFailure release{table, number};
    if (record.handle >= 0) {
        if (!is_character_device(record) && (record.mode == OpenMode::output || record.mode == OpenMode::append)) {
            flush_channel(table, record);
            seek_channel(table, record, 0, SeekOrigin::end);
        }
        const HostStatus closed = table.file_system->close(record.handle);
        record.handle = -1;
        if (!closed.ok()) fail_channel_call(table, record, closed);
    }
    release.completed();
    table.channels[static_cast<std::size_t>(number)].reset();
}

void write_out_held_writes(ChannelTable& table) {
    for (std::unique_ptr<ChannelRecord>& slot : table.channels) {
        if (!slot || slot->handle < 0 || is_character_device(*slot) ||
            (slot->mode != OpenMode::output && slot->mode != OpenMode::append)) {
            continue;
        }
        // A move of the file position writes out what the host holds first.
        const HostResult<std::int64_t> moved = table.file_system->seek(slot->handle, 0, SeekOrigin::current);
        if (!moved.status.ok()) fail_channel_call(table, *slot, moved.status);
    }
}

void close_all(ChannelTable& table, std::source_location where) {
    ProgramCall call{where};
    for (std::unique_ptr<ChannelRecord>& slot : table.channels) {
        if (slot) close_channel(table, *slot);
    }
    close_printer(table.printer);
}

}  // namespace wendrak
