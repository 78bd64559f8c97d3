#pragma once

#include <signal.h>

namespace wendrak {

/// How the host's signals are set for the run: SIGTERM and SIGHUP stop it in
/// order; so do SIGINT and SIGQUIT when standard input is the terminal (its
/// break keys are keys, so these come from another process), and otherwise
/// they are ignored. SIGPIPE and SIGXFSZ are ignored so that a closed pipe
/// or a file-size limit comes back as a failed write instead of killing the
/// program with the terminal left raw. Taken by SignalDispositions, which
/// puts them back.
void take_stop_signals();

/// Raises the signal stop (RunError with StopKind::signal) when a stop
/// signal has arrived. Every host call that may block, and every read of a
/// file, calls it, after EINTR in particular, so that the run unwinds through
/// the frame: channels written out, terminal put back, exit 128 + signal.
/// A write of a file does not: the stop comes between two lines.
void check_stop_signal();

/// Waits until the handle is ready for the poll events, the timeout has
/// passed (-1: no timeout; a handle of -1 only waits the time) or a stop
/// signal arrives, which raises the signal stop. A stop signal that comes
/// just before the wait begins is not lost: the stop signals are held back
/// until the wait has begun. A stop or resize of the terminal that has come
/// in is acted on instead of waiting (the caller then waits again). Returns
/// the events that are ready, 0 on time-out.
short wait_for_handle(int fd, short events, int timeout_ms);

/// As wait_for_handle, but a stop signal that has come or comes during the
/// wait ends it without raising the signal stop (it returns 0): for a
/// caller that finishes what it holds first.
short wait_for_handle_or_stop(int fd, short events, int timeout_ms);

/// The number of the stop signal that has arrived, or 0.
int pending_stop_signal();

/// True when check_stop_signal would raise the signal stop: for waits inside
/// a library, which must return before the stop can be raised.
bool stop_signal_due();

/// The signals whose handlers only take note for the program's own flow to
/// act on: the stop signals and the terminal's. A thread the program starts
/// has them blocked, so that they always reach the program's thread.
sigset_t flow_signals();

/// Called by the frame once it has taken the signal stop: from then on
/// check_stop_signal lets the end sequence run to its end.
void acknowledge_stop_signal();

}  // namespace wendrak
