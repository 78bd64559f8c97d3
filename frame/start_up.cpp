#include <algorithm>
#include <memory>

#include "platform/files/file_system.h"
#include "platform/terminal/host_display.h"
#include "platform/keys/key_input.h"
#include "platform/signals/signal_dispositions.h"
#include "platform/printers/host_printers.h"
#include "platform/host_settings.h"
#include "frame/run.h"

namespace wendrak {

int start_up(int argc, char** argv, ProgramEntry entry) {
    open_missing_standard_handles();
    // The end sequence puts the signals back; they go back here too when
    // the run leaves start-up another way.
    SignalDispositions signals;

    // The user's settings are read here once; the host services take theirs.
    const HostSettings settings = read_host_settings();
    // The host services outlive the run record that points at them.
    const std::unique_ptr<Display> display = open_host_display();
    const HostFiles files = open_host_files(settings);
    const std::unique_ptr<PrinterFactory> printers = open_host_printers(settings);
    std::unique_ptr<KeyInput> keys;
    Run run;
    // The host hands the arguments over as a list; each stays one argument.
    run.arguments.assign(argv + std::min(argc, 1), argv + argc);
    run.signals = &signals;
    run.screen.display = display.get();
    screen_start(run.screen);
    keys = open_host_key_input();
    keyboard_start(run.keyboard, *keys, settings.term.value_or(""));
    run.channels.file_system = files.file_system.get();
    run.channels.block_lender = files.block_lender;
    run.channels.printer.factory = printers.get();
    run.channels.typed_names = run.arguments;
    return run_in_frame(run, entry);
}

}  // namespace wendrak
