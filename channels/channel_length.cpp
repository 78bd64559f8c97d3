/*
 * Finds a channel's length by seeking to the end of its file and back; a free number or a console
 * or printer word raises an error first, and a character device counts as 1.
 */
#include "channels/channel_failures.h"
#include "channels/channel_io.h"
#include "runtime/run_error_codes.h"
#include "runtime/call_site.h"

namespace wendrak {

std::int32_t channel_length(ChannelTable& table, int channel, std::source_location where) {
    ProgramCall call{where};
    ChannelRecord* record = find_channel(table, channel);
    if (record == nullptr) raise_error(err::bad_file_name_or_number);
    refuse_console_and_printer_words(*record);
    if (is_character_device(*record)) return 1;
    // Held bytes and a pending cut must reach the host before the end is measured.
    if (record->mode == OpenMode::output || record->mode == OpenMode::append) flush_channel(table, *record);
    const std::int64_t saved = seek_channel(table, *record, 0, SeekOrigin::current);
    const std::int64_t length = seek_channel(table, *record, 0, SeekOrigin::end);
    seek_channel(table, *record, saved, SeekOrigin::start);
    return static_cast<std::int32_t>(length);
}

}  // namespace wendrak
