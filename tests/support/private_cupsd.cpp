/*
 * Starts a cupsd process whose configuration, spool and logs lie in a temporary folder, and talks
 * to it for the tests. The constructor lays out the folders, writes both configuration files,
 * forks the scheduler and returns once its port answers; the destructor ends it. Queues are made
 * with the CUPS command line tools. Each queue has a folder that the test and the shell backend
 * share: the test puts the mode there, the backend leaves "started" and "job.prn", and the waiting
 * methods poll for those. Job states are asked of the scheduler over HTTP.
 */
#include "tests/support/private_cupsd.h"

#include "tests/support/loopback_ports.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace wendrak::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The test backend: DEVICE_URI names the queue's folder; the mode file there
// says what to do with the job.
constexpr const char* kBackend = R"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct wendrak-test "Unknown" "wendrak test printer"'; exit 0; }
dir=${DEVICE_URI#wendrak-test:}
mode=$(cat "$dir/mode" 2>/dev/null)
touch "$dir/started"
case "$mode" in
  "") cat "${6:--}" > "$dir/job.tmp" && mv "$dir/job.tmp" "$dir/job.prn"; exit 0 ;;
  hold) exec sleep 600 ;;
  progress) i=0; while :; do i=$((i+1)); echo "INFO: printing part $i" >&2; sleep 0.2; done ;;
  *) echo "STATE: +$mode" >&2; exec sleep 600 ;;
esac
)";

// The condition is tested before the clock, so a timeout of zero still looks once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling an outside process's files
    }
    return true;
}

}  // namespace

PrivateCupsd::PrivateCupsd() {
    const std::string root = directory_.path();
    // TempDir leaves its folder writable for everyone (0777); this takes that away but still lets
    // the lp user enter.
    chmod(root.c_str(), 0755);
    for (const char* folder : {"conf", "bin", "bin/backend", "bin/daemon", "spool", "cache", "state", "tmp", "log", "queues"}) {
        std::filesystem::create_directories(root + "/" + folder);
    }
    chmod((root + "/queues").c_str(), 0755);
    // ServerBin is set to the private bin folder below, so the helper through which cupsd starts a
    // backend has to be found there too.
    std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", root + "/bin/daemon/cups-exec");
    const std::string backend = root + "/bin/backend/wendrak-test";
    write_file(backend, kBackend);
    chmod(backend.c_str(), 0700);  // run as root, as cupsd runs such a backend
    port_ = free_loopback_port();
    // Under both policies the administrative operations stay open, so lpadmin works without a
    // password; "password" asks for a user just for the operations that hand in or check a job.
    write_file(root + "/conf/cupsd.conf",
               "Listen 127.0.0.1:" + std::to_string(port_) +
                   "\nServerAlias *\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                   "JobRetryLimit 0\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
                   "<Policy password>\n  <Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>\n"
                   "    AuthType Basic\n    Require valid-user\n    Order deny,allow\n  </Limit>\n"
                   "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    std::string files;
    for (const auto& [directive, folder] : {std::pair{"ServerRoot", "conf"}, {"ServerBin", "bin"}, {"RequestRoot", "spool"},
                                            {"CacheDir", "cache"}, {"StateDir", "state"}, {"TempDir", "tmp"}}) {
        files += std::string(directive) + " " + root + "/" + folder + "\n";
    }
    files += "ErrorLog " + root + "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
             "/log/page_log\nPrintcap " + root + "/printcap\nUser lp\nGroup lp\nSystemGroup root\n";
    write_file(root + "/conf/cups-files.conf", files);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int log = open((root + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        const std::string conf = root + "/conf/cupsd.conf";
        const std::string conf_files = root + "/conf/cups-files.conf";
        // With -f cupsd stays in the foreground, so pid_ is the scheduler itself and the
        // destructor's signals and wait reach it.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", conf_files.c_str(), nullptr);
        _exit(127);
    }
    if (!wait_until([this] { return loopback_port_answers(port_); }, std::chrono::seconds(20))) {
        throw std::runtime_error("cupsd did not start: " + read_file(root + "/log/cupsd.out"));
    }
}

PrivateCupsd::~PrivateCupsd() {
    // A stopped process leaves SIGTERM pending, and the wait would not end without the SIGCONT.
    // The wait also means that the scheduler is gone before directory_ removes its files.
    if (pid_ > 0) {
        kill(pid_, SIGCONT);  // a test may have left it stopped
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string PrivateCupsd::server() const { return "127.0.0.1:" + std::to_string(port_); }

std::string PrivateCupsd::printer_uri(const std::string& queue) const {
    return "ipp://" + server() + "/printers/" + queue;
}

void PrivateCupsd::add_queue(const std::string& queue, const std::string& mode) {
    const std::string folder = directory_.file("queues/" + queue);
    std::filesystem::create_directories(folder);
    // The mode is in place before the queue exists, so the first job already finds it.
    write_file(folder + "/mode", mode);
    command("lpadmin -p " + queue + " -v wendrak-test:" + folder + " -E");
    command("cupsenable " + queue);
    command("cupsaccept " + queue);
}

void PrivateCupsd::ask_password(const std::string& queue) {
    command("lpadmin -p " + queue + " -o printer-op-policy=password");
}

void PrivateCupsd::command(const std::string& line) const {
    const std::size_t blank = line.find(' ');
    const std::string full = line.substr(0, blank) + " -h " + server() + line.substr(blank) + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) throw std::runtime_error("failed: " + full);
}

bool PrivateCupsd::wait_backend_started(const std::string& queue, std::chrono::milliseconds timeout) const {
    // Nothing here removes the file, so after the queue's first job later calls return true at
    // once.
    const std::string started = directory_.file("queues/" + queue + "/started");
    return wait_until([&] { return file_exists(started); }, timeout);
}

std::string PrivateCupsd::printed(const std::string& queue, std::chrono::milliseconds timeout) const {
    const std::string job = directory_.file("queues/" + queue + "/job.prn");
    // The backend writes job.tmp and then renames it, so job.prn is not seen half written.
    if (!wait_until([&] { return file_exists(job); }, timeout)) return "(no job printed)";
    return read_file(job);
}

int PrivateCupsd::newest_job_state(const std::string& queue) const {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return 0;
    cups_job_t* jobs = nullptr;
    // The 0 takes in the jobs of other users too, and CUPS_WHICHJOBS_ALL the finished ones.
    const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    int state = 0;
    for (int i = 0; i < count; ++i) {
        // The highest id is the newest job: with job 3 in state 9 and job 5 in state 7 the result
        // is 7, in whatever order they come.
        if (jobs[i].id > newest) {
            newest = jobs[i].id;
            state = jobs[i].state;
        }
    }
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return state;
}

int PrivateCupsd::wait_job_state(const std::string& queue, int state, std::chrono::milliseconds timeout) const {
    wait_until([&] { return newest_job_state(queue) == state; }, timeout);
    // Asked afresh, so after a timeout the caller sees the state that the job is really in.
    return newest_job_state(queue);
}

std::vector<std::pair<std::string, std::string>> PrivateCupsd::environment() const {
    // HOME points into the test's folder, so that CUPS settings in the user's own home do not
    // redirect the program.
    return {{"CUPS_SERVER", server()}, {"HOME", directory_.path()}};
}

}  // namespace wendrak::test_support
