/*
 * Runs the ippeveprinter simulator against a message bus of its own and reads back what it
 * printed. The constructor writes a shell script as the print command, starts the bus, then the
 * printer with the bus's address, and waits for each to come up. After that the script and the
 * test share files in the temporary folder: started shows that a job has begun, job.prn holds its
 * document. The job's state is asked from the printer over IPP.
 */
#include "tests/support/ipp_eve_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/loopback_ports.h"

namespace wendrak::test_support {

namespace {

// The print command gets the document's file; what it writes on its
// standard error (STATE: lines) changes the printer's reasons.
std::string print_command(EveJob job, const std::string& folder) {
    // The document goes to job.tmp and takes the name job.prn only once cat has succeeded, so
    // printed() never reads half a document. The mode's extra lines follow the mv, so a slow or
    // progress job has its document in place while the command still runs.
    std::string script = "#!/bin/sh\ntouch '" + folder + "/started'\ncat \"$1\" > '" + folder + "/job.tmp' && mv '" +
                         folder + "/job.tmp' '" + folder + "/job.prn'\n";
    switch (job) {
    case EveJob::copy:
        break;
    case EveJob::slow:
        script += "sleep 12\n";
        break;
    case EveJob::progress:
        script += "while :; do echo 'STATE: +toner-low' >&2; sleep 0.2; echo 'STATE: -toner-low' >&2; sleep 0.2; done\n";
        break;
    }
    return script + "exit 0\n";
}

// Starts the program in a process group of its own, its output into the log.
pid_t start(const std::vector<std::string>& arguments, const std::string& log,
            const std::vector<std::pair<std::string, std::string>>& environment) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv searches no PATH, so the first argument has to be a full path; when it fails,
        // _exit leaves the child without running the test's own exit handlers.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Ends the process and whatever it started in its group (a print command).
void stop(pid_t pid) {
    // A pid of -1, the value before a start, would turn into kill(1, ...), a signal to process 1
    // and not to a group.
    if (pid <= 0) return;
    kill(-pid, SIGCONT);  // a test may have left it stopped
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

IppEvePrinter::IppEvePrinter(EveJob job) {
    const std::string root = directory_.path();
    std::filesystem::create_directories(root + "/spool");
    const std::string command = root + "/print";
    write_file(command, print_command(job, root));
    chmod(command.c_str(), 0755);
    const std::string bus = root + "/bus";
    bus_ = start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=unix:path=" + bus},
                 root + "/dbus.log", {});
    if (!eventually([&] { return file_exists(bus); }, std::chrono::seconds(20))) {
        throw std::runtime_error("dbus-daemon did not start: " + read_file(root + "/dbus.log"));
    }
    port_ = free_loopback_port();
    printer_ = start({"/usr/sbin/ippeveprinter", "-r", "off", "-n", "localhost", "-p", std::to_string(port_), "-d",
                      root + "/spool", "-f", "application/vnd.cups-raw,application/octet-stream", "-c", command, "wendrak test"},
                     root + "/printer.log", {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus}});
    if (!eventually([this] { return loopback_port_answers(port_); }, std::chrono::seconds(20))) {
        throw std::runtime_error("ippeveprinter did not start: " + read_file(root + "/printer.log"));
    }
}

IppEvePrinter::~IppEvePrinter() {
    stop(printer_);
    stop(bus_);
}

std::string IppEvePrinter::uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

bool IppEvePrinter::wait_command_started(std::chrono::milliseconds timeout) const {
    return eventually([this] { return file_exists(directory_.file("started")); }, timeout);
}

std::string IppEvePrinter::printed(std::chrono::milliseconds timeout) const {
    const std::string job = directory_.file("job.prn");
    if (!eventually([&] { return file_exists(job); }, timeout)) return "(no job printed)";
    return read_file(job);
}

int IppEvePrinter::newest_job_state() const {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return 0;
    // cupsDoRequest frees the request, so only the answer is deleted below. A null answer has no
    // attributes, and the result is then 0, as with no connection.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-id", "job-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    ipp_t* answer = cupsDoRequest(http, request, "/ipp/print");
    // Each job's attributes form a group of their own, ended by a separator.
    int newest = 0;
    int state = 0;
    int id = 0;
    int job_state = 0;
    // Closes one group and keeps its state if its id is the highest yet: jobs 2 (state 5) and 1
    // (state 9), in either order, give 5. A group with no job-id leaves id at 0, which is never
    // above newest, so the operation attributes don't count. Both values are reset so that none
    // carries over to the next job.
    const auto end_of_job = [&] {
        if (id > newest) {
            newest = id;
            state = job_state;
        }
        id = 0;
        job_state = 0;
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute != nullptr;
         attribute = ippNextAttribute(answer)) {
        const char* name = ippGetName(attribute);
        if (name == nullptr) {
            end_of_job();
        } else if (ippGetGroupTag(attribute) == IPP_TAG_JOB && std::strcmp(name, "job-id") == 0) {
            id = ippGetInteger(attribute, 0);
        } else if (ippGetGroupTag(attribute) == IPP_TAG_JOB && std::strcmp(name, "job-state") == 0) {
            job_state = ippGetInteger(attribute, 0);
        }
    }
    // No separator follows the last group, so it is closed here.
    end_of_job();
    ippDelete(answer);
    httpClose(http);
    return state;
}

int IppEvePrinter::wait_job_state(int state, std::chrono::milliseconds timeout) const {
    // On a timeout the state is simply asked for again, so the caller sees where the job stands.
    eventually([&] { return newest_job_state() == state; }, timeout);
    return newest_job_state();
}

}  // namespace wendrak::test_support
