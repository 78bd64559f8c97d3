#pragma once

#include <string>

#include "channels/channel_table.h"
#include "platform/files/fake_file_system.h"
#include "runtime/run_error.h"

namespace wendrak::test_support {

/// A channel table on an in-memory host whose working directory is /work.
struct FakeChannels {
    FakeChannels() {
        host.add_directory("/work");
        host.working_dir = "/work";
        table.file_system = &host;
    }
    FakeFileSystem host;
    ChannelTable table;
};

/// The error code the action raised, or 0 when it completed.
template <typename Action>
ErrorCode error_of(Action&& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace wendrak::test_support
