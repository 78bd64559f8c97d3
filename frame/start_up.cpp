#include <algorithm>
#include <memory>

#include "platform/signals/crash_signals.h"
#include "platform/signals/fault_signals.h"
#include "platform/files/file_system.h"
#include "platform/terminal/host_display.h"
#include "platform/keys/key_input.h"
#include "platform/files/standard_handles.h"
#include "platform/signals/stop_signal.h"
#include "frame/run.h"

namespace wendrak {

int start_up(int argc, char** argv, ProgramEntry entry) {
    open_missing_standard_handles();
    install_stop_signals();
    install_fault_signals();
    install_crash_signals();

    // The host services outlive the run record that points at them.
    const std::unique_ptr<Display> display = open_host_display();
    const std::unique_ptr<FileSystem> files = open_host_file_system();
    std::unique_ptr<KeyInput> keys;
    Run run;
    // The host hands the arguments over as a list; each stays one argument.
    run.arguments.assign(argv + std::min(argc, 1), argv + argc);
    run.screen.display = display.get();
    screen_start(run.screen);
    keys = open_host_key_input();
    keyboard_start(run.keyboard, *keys);
    run.channels.file_system = files.get();
    run.channels.typed_names = run.arguments;
    return run_in_frame(run, entry);
}

}  // namespace wendrak
