#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendrak::test_support {

using namespace std::chrono_literals;

/// Where the program's standard input comes from; closed: the program starts without it.
enum class InputFrom { terminal, file, null_device, pipe, closed };
/// Where the program's standard output goes; closed: the program starts
/// without it; full_pipe: a pipe filled up before the start and never read;
/// held_terminal: the terminal with its output held (as by XOFF) for the
/// whole run. In the last two every write of the program waits. shared: the
/// test's own handle (output_descriptor), the same open file description
/// that the test and its other writers write to.
enum class OutputTo { terminal, capture, closed, full_pipe, held_terminal, shared };
/// Where the program's standard error goes.
enum class ErrorsTo { terminal, closed };

/// How to start the real program.
struct ProgramOptions {
    std::vector<std::string> arguments;                       ///< after the program name
    std::string directory;                                    ///< working directory; empty: as is
    std::vector<std::pair<std::string, std::string>> environment;  ///< set in the child
    InputFrom input = InputFrom::terminal;
    std::string input_file;                                   ///< with InputFrom::file
    OutputTo output = OutputTo::terminal;
    ErrorsTo errors = ErrorsTo::terminal;
    int rows = 25;
    int columns = 80;
    bool unprivileged = false;    ///< run as user and group 65534 (nobody)
    long file_size_limit = -1;    ///< RLIMIT_FSIZE in bytes
    bool file_size_signal_ignored = true;  ///< with a file-size limit: started with SIGXFSZ ignored, else at its default
    long address_space_limit = -1;  ///< RLIMIT_AS in bytes: the memory the run may map
    std::vector<int> ignored_signals;  ///< started with these signals ignored, as nohup does
    std::vector<int> blocked_signals;  ///< started with these signals blocked, as a caller's mask leaves them
    int output_descriptor = -1;        ///< with OutputTo::shared
    std::vector<std::string> wrapper;  ///< a command that runs the program: its words, then the program and its arguments
};

/// The real program running on a pty of its own, as a user would start it
/// in a terminal window.
class ProgramRun {
public:
    explicit ProgramRun(const ProgramOptions& options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    /// Types bytes on the terminal.
    void send(std::string_view bytes);
    /// With InputFrom::pipe: writes bytes into the program's standard input.
    void send_input(std::string_view bytes);
    /// With InputFrom::pipe: ends the program's standard input.
    void close_input();
    /// Waits until the terminal output so far satisfies the condition.
    bool wait_for(const std::function<bool(const std::string&)>& condition,
                  std::chrono::milliseconds timeout = 10s);
    /// Waits until the terminal output holds the text.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 10s);
    /// Waits for the program to end; its exit status, 128 + n when killed by
    /// signal n, or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds timeout = 10s);
    /// Sends a signal to the program.
    void signal(int number);
    /// Waits until the program has taken over the stop signals and sleeps in
    /// a wait of its own (for its output to go, for a key).
    bool wait_until_waiting(std::chrono::milliseconds timeout = 10s);
    /// Waits until the program has stopped (job control), reading its output meanwhile.
    bool wait_stopped(std::chrono::milliseconds timeout = 10s);
    /// Gives the terminal a new size; the terminal sends SIGWINCH to the program.
    void resize(int rows, int columns);

    /// Every byte the program wrote to the terminal so far.
    const std::string& terminal_output() const { return terminal_; }
    /// Every byte the program wrote to its captured standard output so far.
    const std::string& captured_output() const { return captured_; }
    /// The terminal's modes as they are now (the pty's, seen from our side).
    termios terminal_modes() const;
    /// How many typed bytes wait unread on the terminal (left for the shell).
    int unread_input() const;
    /// Reads, as the shell after the run would, what was typed and is still
    /// unread on the terminal: waits until at least count bytes wait there
    /// (or the time is up), then takes all that waits.
    std::string take_unread_input(std::size_t count, std::chrono::milliseconds timeout = 5s) const;
    pid_t pid() const { return pid_; }

private:
    void pump(std::chrono::milliseconds timeout);

    int master_ = -1;
    int capture_ = -1;
    int input_ = -1;
    int unread_ = -1;  // the test's end of a full pipe, or its handle on a held terminal
    pid_t pid_ = -1;
    int status_ = -1;
    std::string slave_name_;
    std::string terminal_;
    std::string captured_;
};

/// Types a key every little while until the program ends, as the key
/// prompt wants (it throws away the keys typed during its pause); the exit
/// status, or -1 when it did not end in time.
int type_keys_until_exit(ProgramRun& run, std::chrono::milliseconds timeout = 10s);

/// What a run without a terminal left behind.
struct ProgramResult {
    int status = -1;
    std::string output;  ///< standard output
};

/// Every signal the program catches: a caller may start it with them blocked.
inline const std::vector<int> kSignalsTheProgramCatches = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                                           SIGILL,  SIGABRT, SIGFPE, SIGTSTP, SIGCONT, SIGWINCH};

/// In a sanitizer build the sanitizer takes a crash signal on once the
/// program has put the terminal back, reports it and ends the run with a
/// status of its own; this setting leaves the signals to the program alone,
/// so that the run dies of the signal there too.
std::pair<std::string, std::string> crash_signals_left_to_the_program();

/// Runs the program with standard input from a file of the given bytes (or
/// /dev/null when none are given) and standard output captured, to its end.
ProgramResult run_without_terminal(ProgramOptions options, const std::string* input_bytes = nullptr);

/// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

/// Options for a run that converts the one line "Line" from in.txt to
/// out.prn in the directory, which it prepares.
ProgramOptions one_line_conversion(const TempDir& dir);

/// Waits, without sleeping, until the condition holds (true) or the time
/// is up (false): for what the test watches outside the program's output.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

/// Whole-file helpers for fixtures.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);

}  // namespace wendrak::test_support

namespace wendrak::test_support {

/// The call site "SSSS:OOOO" that an error report names for the first line
/// of a program source file (relative to the source tree) holding the text.
std::string call_site_of_source(int segment, const std::string& file, std::string_view text);

}  // namespace wendrak::test_support
