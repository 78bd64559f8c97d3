/*
 * Runs the program under test on a pseudo terminal of its own and gives tests its output, exit
 * status and terminal state. The constructor opens the pty and the pipes that the options ask for,
 * then forks; start_child arranges the streams, limits and signals and executes the program. From
 * then on the waiting methods call pump, which moves output into terminal_ and captured_, so a
 * program that writes a lot is not stuck on a full pty while the test waits for it. status_ stays
 * negative until the process has been reaped, and the destructor kills one that has not been.
 * Helpers for temporary folders, files and waiting complete it.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace wendrak::test_support {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Follows the shell's convention: exit status 3 gives 3, and a death by SIGKILL (9) gives 137.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The program as a user without privileges can start it: the build tree may
// lie below a folder that only root can enter, so such runs start a copy
// under /tmp, made once for the test process and removed at its end.
class UnprivilegedCopy {
public:
    UnprivilegedCopy() {
        char pattern[] = "/tmp/wendrak-binary-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
        folder_ = pattern;
        // mkdtemp makes a folder that its owner alone can enter; the unprivileged user has to
        // reach the copy inside.
        chmod(folder_.c_str(), 0755);
        path_ = folder_ + "/wendrak";
        std::filesystem::copy_file(WENDRAK_BINARY, path_);
        chmod(path_.c_str(), 0755);
    }
    ~UnprivilegedCopy() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

const std::string& unprivileged_binary() {
    // Made at the first call and shared by later runs; its destructor removes the folder when the
    // test process exits.
    static const UnprivilegedCopy copy;
    return copy.path();
}

// Writes into the handle until it takes no more, so that the program's first write waits.
void fill_up(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    // Whole blocks go in first, then single bytes to use up whatever space is too small for a
    // block.
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
        while (write(fd, block.data(), size) > 0) {
        }
    }
    if (errno != EAGAIN) fail("fill up");
    // The flag belongs to the open pipe, which the child will share: left non-blocking, the
    // program's write would fail with EAGAIN and not wait.
    fcntl(fd, F_SETFL, flags);
}

// The kernel's view of a process: its scheduling state and the signals it catches.
bool sleeps_catching(pid_t pid, int number) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string stat = read_file(folder + "/stat");
    // The state letter follows the process name, which stands in brackets and may hold brackets
    // and blanks itself, so the last ") " is the one to look for. For a process that is gone
    // read_file gives an empty text, and the result is false.
    const std::size_t name_end = stat.rfind(") ");
    const bool sleeping = name_end != std::string::npos && stat.compare(name_end + 2, 1, "S") == 0;
    const std::string status = read_file(folder + "/status");
    const std::size_t caught = status.find("SigCgt:");
    if (caught == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + caught + 7, nullptr, 16);
    // Signal n is bit n-1 of the hexadecimal mask: SIGTERM (15) is bit 14, 0x4000.
    return sleeping && ((mask >> (number - 1)) & 1) != 0;
}

// In the child: becomes the session leader of the pty's slave side and
// starts the program with the streams the options ask for.
[[noreturn]] void start_child(const ProgramOptions& options, const char* slave_name, int capture_write,
                              int input_read, const std::string& binary_path) {
    // A terminal can become the controlling one just for a session leader without one, so setsid
    // comes before TIOCSCTTY.
    setsid();
    const int slave = open(slave_name, O_RDWR);
    // Status 126 tells of a failed preparation and 127 of a failed exec. _exit, not exit, because
    // the static destructors would run in the child too and remove the shared unprivileged copy.
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    int input = slave;
    if (options.input == InputFrom::file) input = open(options.input_file.c_str(), O_RDONLY);
    if (options.input == InputFrom::null_device) input = open("/dev/null", O_RDONLY);
    if (options.input == InputFrom::pipe) input = input_read;
    if (input < 0) _exit(126);
    dup2(input, 0);
    const bool piped = options.output == OutputTo::capture || options.output == OutputTo::full_pipe;
    int output = piped ? capture_write : slave;
    if (options.output == OutputTo::shared) output = options.output_descriptor;
    dup2(output, 1);
    // Standard error goes to the terminal even when standard output is captured.
    dup2(slave, 2);
    // Drops the inherited pipe ends and the master. If the child kept the writing end of its own
    // input pipe, it would not see the end of input after close_input.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The streams are closed after the opens above, since an open would otherwise take the freed
    // number 0, 1 or 2.
    if (options.input == InputFrom::closed) close(0);
    if (options.output == OutputTo::closed) close(1);
    if (options.errors == ErrorsTo::closed) close(2);
    // The input file was opened before this, so a relative input_file counts from the test's
    // folder, while the program's arguments count from this directory.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Passing the limit raises SIGXFSZ, which ends the program by default; with the signal
        // ignored the write fails with EFBIG.
        signal(SIGXFSZ, options.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
    }
    if (options.address_space_limit >= 0) {
        const auto bytes = static_cast<rlim_t>(options.address_space_limit);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Ignored signals and the blocked mask survive exec, so the program starts with them.
    for (const int number : options.ignored_signals) signal(number, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int number : options.blocked_signals) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (options.unprivileged) {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    // The wrapper's words come first and the program follows as their arguments: wrapper
    // {"unshare", "--net"} with argument "in.txt" runs "unshare --net BINARY in.txt". argv points
    // into words, which must not change after that.
    std::vector<std::string> words = options.wrapper;
    words.push_back(binary_path);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ProgramRun::ProgramRun(const ProgramOptions& options) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("pty");
    slave_name_ = ptsname(master_);
    const std::string slave_name = slave_name_;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // Set before the fork, so the program finds the right size at its first look.
    ioctl(master_, TIOCSWINSZ, &size);
    int capture[2] = {-1, -1};
    if (options.output == OutputTo::capture && pipe(capture) != 0) fail("pipe");
    if (options.output == OutputTo::full_pipe) {
        if (pipe(capture) != 0) fail("pipe");
        // Filled before the fork, so the pipe is full at the program's first write.
        fill_up(capture[1]);
    }
    if (options.output == OutputTo::held_terminal) {
        // Held from outside the program's modes: switching its flow control
        // off does not let the output go again.
        unread_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (unread_ < 0 || tcflow(unread_, TCOOFF) != 0) fail("hold pty output");
    }
    int input[2] = {-1, -1};
    if (options.input == InputFrom::pipe && pipe(input) != 0) fail("pipe");
    // Fetched in the parent: a copy made in the child would be new for each run and not be
    // removed.
    const std::string binary = options.unprivileged ? unprivileged_binary() : std::string(WENDRAK_BINARY);
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) start_child(options, slave_name.c_str(), capture[1], input[0], binary);
    // The program has to hold the last writing end, or pump would not see the end of the captured
    // output.
    if (capture[1] >= 0) close(capture[1]);
    if (input[0] >= 0) close(input[0]);
    if (options.output == OutputTo::full_pipe) {
        // Kept apart from capture_ because pump reads that one and would make room. It stays open,
        // as a pipe without a reader would make the program's write fail and not wait.
        unread_ = capture[0];
    } else {
        capture_ = capture[0];
    }
    input_ = input[1];
}

ProgramRun::~ProgramRun() {
    // A reaped process is left alone, since its id may belong to another one by now. SIGKILL also
    // ends a stopped process.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
    if (master_ >= 0) close(master_);
    if (capture_ >= 0) close(capture_);
    if (unread_ >= 0) close(unread_);
    close_input();
}

// Needs InputFrom::pipe; otherwise input_ is -1 and the write throws.
void ProgramRun::send_input(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("write to standard input");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ProgramRun::close_input() {
    // Closing the last writing end is what gives the program its end of input. A second call does
    // nothing.
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// The bytes pass through the terminal's line discipline like typed keys, so a control character
// can raise a signal, depending on the modes the program has set.
void ProgramRun::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("write to pty");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ProgramRun::pump(std::chrono::milliseconds timeout) {
    // A handle of -1 is left out of the poll.
    pollfd fds[2] = {{master_, POLLIN, 0}, {capture_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
    char buffer[65536];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) terminal_.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(capture_, buffer, sizeof buffer);
        if (n > 0) {
            captured_.append(buffer, static_cast<std::size_t>(n));
        } else {
            // The end of the captured output: from here on poll skips the handle, and wait_exit
            // takes the -1 as the sign that nothing more will come.
            close(capture_);
            capture_ = -1;
        }
    }
}

bool ProgramRun::wait_for(const std::function<bool(const std::string&)>& condition,
                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition gets the whole output since the start, so a text split over two reads is
    // found, and one shown earlier fulfils it at once.
    while (!condition(terminal_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Short slices, so that a condition that looks at something besides the output is tested
        // again even when the terminal is quiet.
        pump(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

bool ProgramRun::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for([text](const std::string& out) { return out.find(text) != std::string::npos; }, timeout);
}

int ProgramRun::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        int raw = 0;
        // Does not block, because the output has to be drained in between: a program waiting on a
        // full pty would not get to its exit.
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = status_of(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        pump(std::chrono::milliseconds(20));
    }
    // Whatever the program wrote before it ended is still in the pty and the pipe.
    for (int i = 0; i < 50; ++i) {
        const std::size_t before = terminal_.size() + captured_.size();
        pump(std::chrono::milliseconds(i == 0 ? 20 : 5));
        // Stops at the first round that brings nothing once the capture pipe has ended. While the
        // pipe is still open, for instance in a process the program left behind, it goes on at
        // least to the fourth round (i = 3).
        if (terminal_.size() + captured_.size() == before && (capture_ < 0 || i > 2)) break;
    }
    return status_;
}

// With a wrapper, pid_ is the process that the wrapper started as; it is the program's only if the
// wrapper replaces itself by exec.
void ProgramRun::signal(int number) { kill(pid_, number); }

bool ProgramRun::wait_until_waiting(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A caught SIGTERM shows that the program has installed its handler, and the sleeping state
    // that it waits for something; before that a signal could end it at once.
    while (!sleeps_catching(pid_, SIGTERM)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(std::chrono::milliseconds(20));
    }
    return true;
}

bool ProgramRun::wait_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG | WUNTRACED) == pid_) {
            if (WIFSTOPPED(raw)) break;
            // This call has reaped the process, so the status is kept here for wait_exit and the
            // destructor.
            status_ = status_of(raw);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(std::chrono::milliseconds(20));
    }
    // What it wrote before it stopped is still in the pty.
    for (;;) {
        const std::size_t before = terminal_.size();
        pump(std::chrono::milliseconds(5));
        if (terminal_.size() == before) return true;
    }
}

void ProgramRun::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // When the size changes, the kernel sends SIGWINCH to the terminal's foreground process group.
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("resize pty");
}

int ProgramRun::unread_input() const {
    // Counts typed bytes that the program has not read, without taking them. The slave can be
    // opened even after the program has ended, as the master is still open.
    const int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) fail("open pty slave");
    int count = 0;
    ioctl(slave, FIONREAD, &count);
    close(slave);
    return count;
}

std::string ProgramRun::take_unread_input(std::size_t count, std::chrono::milliseconds timeout) const {
    // O_NONBLOCK lets the reading loop below end when nothing is left; it holds for this handle
    // and not for the program's own.
    const int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) fail("open pty slave");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int waiting = 0;
        if (ioctl(slave, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= count) break;
        // Rounded up: with 0.4 ms left this is 1 ms, so the wait does not end before its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Readable already with fewer bytes: look again soon rather than at once.
        pollfd entry{slave, POLLIN, 0};
        poll(&entry, 1, waiting > 0 ? 1 : static_cast<int>(left.count()));
    }
    std::string taken;
    char buffer[4096];
    for (;;) {
        // Takes whatever is there, which may be more than count or, after a timeout, less. These
        // bytes are lost to the program.
        const ssize_t n = read(slave, buffer, sizeof buffer);
        if (n > 0) {
            taken.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(slave);
    return taken;
}

termios ProgramRun::terminal_modes() const {
    termios modes{};
    // On Linux the master reports the modes of the slave side, so they can be read after the
    // program has gone too.
    tcgetattr(master_, &modes);
    return modes;
}

int type_keys_until_exit(ProgramRun& run, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // One key may fall into a pause in which the program drops input, so another follows for
        // each 200 ms that it goes on running.
        run.send("k");
        const int status = run.wait_exit(std::chrono::milliseconds(200));
        if (status != -1) return status;
    }
    return -1;
}

std::pair<std::string, std::string> crash_signals_left_to_the_program() {
    const char* const found = std::getenv("ASAN_OPTIONS");
    // Settings already there are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:handle_segv=0:handle_sigbus=0". With these off, the program's own handling
    // of the two signals stays in force.
    return {"ASAN_OPTIONS", (found != nullptr ? std::string(found) + ":" : "") + "handle_segv=0:handle_sigbus=0"};
}

ProgramResult run_without_terminal(ProgramOptions options, const std::string* input_bytes) {
    // Declared before the run, so the input file's folder is removed after the program has ended
    // or been killed.
    TempDir scratch;
    // A null pointer means the null device, while a pointer to an empty string means an empty
    // file.
    if (input_bytes != nullptr) {
        options.input = InputFrom::file;
        options.input_file = scratch.file("stdin");
        write_file(options.input_file, *input_bytes);
    } else {
        options.input = InputFrom::null_device;
    }
    options.output = OutputTo::capture;
    ProgramRun run(options);
    ProgramResult result;
    result.status = run.wait_exit(std::chrono::seconds(30));
    result.output = run.captured_output();
    return result;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/wendrak-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
    path_ = pattern;
    // Unprivileged runs must be able to work in it.
    chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProgramOptions one_line_conversion(const TempDir& dir) {
    write_file(dir.file("in.txt"), "Line\r\n");
    ProgramOptions options;
    // The options hold just the path, so the TempDir must outlive the run.
    options.directory = dir.path();
    options.arguments = {"in.txt", "out.prn"};
    return options;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Yields without sleeping and pumps no program's output, so it suits conditions that come
        // true soon by themselves.
        std::this_thread::yield();
    }
    return true;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string. Reading to the end of the stream also
    // suits /proc files, which report a size of zero.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    // The stream closes on return, so a program started next finds the bytes in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace wendrak::test_support

namespace wendrak::test_support {

std::string call_site_of_source(int segment, const std::string& file, std::string_view text) {
    std::istringstream source(read_file(std::string(WENDRAK_SOURCE_DIR) + "/" + file));
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (line.find(text) != std::string::npos) {
            char site[16];
            std::snprintf(site, sizeof site, "%04X:%04X", segment, number);
            return site;
        }
    }
    throw std::runtime_error("no line holds the text in " + file);
}

}  // namespace wendrak::test_support
