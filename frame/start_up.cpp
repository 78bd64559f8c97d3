#include <algorithm>
#include <memory>

#include "platform/crash_signals.h"
#include "platform/fault_signals.h"
#include "platform/file_system.h"
#include "platform/host_display.h"
#include "platform/key_input.h"
#include "platform/standard_handles.h"
#include "platform/stop_signal.h"
#include "frame/run.h"

namespace wendrak {

int start_up(int argc, char** argv, ProgramEntry entry) {
    open_missing_standard_handles();
    install_stop_signals();
    install_fault_signals();
    install_crash_signals();

    // The host services outlive the run record that points at them.
    const std::unique_ptr<Display> display = open_host_display();
    const HostFiles files = open_host_files();
    std::unique_ptr<KeyInput> keys;
    Run run;
    // The host hands the arguments over as a list; each stays one argument.
    run.arguments.assign(argv + std::min(argc, 1), argv + argc);
    run.screen.display = display.get();
    screen_start(run.screen);
    keys = open_host_key_input();
    keyboard_start(run.keyboard, *keys);
    run.channels.file_system = files.file_system.get();
    run.channels.block_lender = files.block_lender;
    run.channels.typed_names = run.arguments;
    return run_in_frame(run, entry);
}

}  // namespace wendrak
