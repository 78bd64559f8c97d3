#include <new>

#include "channels/channel_table.h"
#include "channels/printer_connection.h"
#include "platform/signals/signal_dispositions.h"
#include "platform/signals/stop_signal.h"
#include "frame/error_report.h"
#include "frame/run.h"
#include "runtime/call_site.h"
#include "runtime/run_error_codes.h"

namespace wendrak {

namespace {

constexpr int kStatusOrderly = 0;
constexpr int kStatusError = 1;
constexpr int kStatusFatal = 255;
constexpr int kMostEndRounds = 1024;

// How far the run has come in ending: the exit status and whether the key
// prompt is still owed.
struct Ending {
    int status = kStatusOrderly;
    bool prompt = false;
    bool fatal = false;
    bool signalled = false;
};

// Takes one stop of the run: records it and writes its report.
void take_stop(Run& run, const RunError& stop, Ending& ending) {
    switch (stop.kind) {
    case StopKind::orderly_end:
        run.runtime.pending_error = 0;
        ending.prompt = false;
        break;
    case StopKind::run_time_error:
    case StopKind::startup_error:
        run.runtime.pending_error = stop.code;
        write_error_report(run.screen, stop.code, stop.site);
        ending.prompt = stop.code < err::startup_error_class;
        if (!ending.signalled) ending.status = kStatusError;
        break;
    case StopKind::fatal_failure:
        write_fatal_report(run.screen, stop.code);
        ending.fatal = true;
        break;
    case StopKind::signal:
        acknowledge_stop_signal();
        ending.signalled = true;
        ending.prompt = false;
        ending.status = 128 + stop.code;
        break;
    }
    if (ending.fatal) ending.status = kStatusFatal;
}

// The one end sequence: channels closed and written out, then the exit
// steps. An error raised here is reported and the sequence starts again;
// a channel whose close failed has already been given up.
void end_sequence(Run& run, Ending& ending) {
    // A print job still open here did not reach its end: it is cancelled,
    // so that the half of it sent so far does not print later.
    abandon_printer(run.channels.printer);
    close_all(run.channels);
    if (run.runtime.pending_error < err::startup_error_class) {
        close_all(run.channels);
        if (ending.prompt && !ending.signalled) {
            ending.prompt = false;
            wait_return_key(run.screen, run.keyboard);
        }
    }
    // The terminal is put back after every end, a start-up error's too: a
    // terminal left without echo or with a hidden cursor is no place to return to.
    screen_end(run.screen);
    keyboard_end(run.keyboard);
    // Every signal disposition the run took goes back, the crash signals'
    // last: a crash until then still puts the terminal back.
    if (run.signals != nullptr) run.signals->restore();
}

// A write that did not go out while the host held it back failed before
// the stop: it is settled first, and reported in place of a run-time error.
// A stop signal is taken before the report, and still ends the run.
void settle_held_writes(Run& run, RunError& stop, Ending& ending) {
    if (stop.kind != StopKind::run_time_error && stop.kind != StopKind::signal) return;
    try {
        write_out_held_writes(run.channels);
    } catch (const RunError& earlier) {
        if (stop.kind == StopKind::signal) take_stop(run, stop, ending);
        stop = earlier;
    }
}

}  // namespace

int run_in_frame(Run& run, ProgramEntry body) {
    RunError stop{StopKind::orderly_end, 0, {}};
    try {
        body(run);
    } catch (const RunError& raised) {
        stop = raised;
    } catch (const std::bad_alloc&) {
        stop = RunError{StopKind::run_time_error, err::out_of_string_space, current_call_site()};
    }
    Ending ending;
    settle_held_writes(run, stop, ending);
    // Every failed close gives its channel up, so the sequence ends; the
    // bound only keeps a fault of that rule from looping for ever.
    for (int round = 0; round < kMostEndRounds; ++round) {
        try {
            take_stop(run, stop, ending);
            end_sequence(run, ending);
            return ending.status;
        } catch (const RunError& raised) {
            stop = raised;
        } catch (const std::bad_alloc&) {
            stop = RunError{StopKind::run_time_error, err::out_of_string_space, current_call_site()};
        }
    }
    return ending.status;
}

}  // namespace wendrak
