#include "tests/support/private_resolver.h"

#include "tests/support/datagram_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace wendrak::test_support {

namespace {

constexpr int kHeaderSize = 12;
constexpr int kDnsPort = 53;

// The dotted, lower-case name that a question asks about, and where the
// question ends; nothing for a message that is no question.
bool question_of(std::string_view message, std::string& name, std::size_t& end) {
    std::size_t at = kHeaderSize;
    name.clear();
    while (at < message.size()) {
        const auto length = static_cast<unsigned char>(message[at++]);
        if (length == 0) {
            end = at + 4;  // type and class
            return end <= message.size();
        }
        if (length > 63 || at + length > message.size()) return false;
        if (!name.empty()) name += '.';
        for (const char c : message.substr(at, length)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        at += length;
    }
    return false;
}

// The answer that the name does not exist: the question's id and question,
// with the response bit, recursion available and NXDOMAIN.
std::string no_such_name(std::string_view message, std::size_t question_end) {
    std::string answer(message.substr(0, question_end));
    answer[2] = static_cast<char>(0x80 | (message[2] & 0x01));
    answer[3] = static_cast<char>(0x83);
    for (int i = 6; i < kHeaderSize; ++i) answer[static_cast<std::size_t>(i)] = 0;
    return answer;
}

}  // namespace

PrivateResolver::PrivateResolver(std::vector<std::string> missing) : missing_(std::move(missing)) {
    // Long waits and many tries: unanswered, one lookup takes minutes.
    write_file(directory_.file("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    if (pipe(wake_) != 0) throw std::runtime_error("pipe");
}

PrivateResolver::~PrivateResolver() {
    if (server_.joinable()) {
        if (write(wake_[1], "x", 1) != 1) std::terminate();
        server_.join();
    }
    if (fd_ >= 0) close(fd_);
    close(wake_[0]);
    close(wake_[1]);
}

bool PrivateResolver::available() {
    return geteuid() == 0 && std::system("unshare --mount --net true 2>/dev/null") == 0;
}

std::vector<std::string> PrivateResolver::wrapper() const {
    const std::string setup = "ip link set lo up && mount --bind " + directory_.file("resolv.conf") +
                              " /etc/resolv.conf && exec \"$0\" \"$@\"";
    return {"unshare", "--mount", "--net", "sh", "-c", setup};
}

void PrivateResolver::serve_for(pid_t program) {
    // A thread of its own enters the namespace, so that the test's other
    // threads stay where they are; the socket stays in the namespace it was
    // made in.
    bool entered = false;
    std::thread enter([&] {
        const int ns = open(("/proc/" + std::to_string(program) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        entered = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0) close(ns);
        if (!entered) return;
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kDnsPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        entered = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    });
    enter.join();
    if (!entered) throw std::runtime_error("no name server in the program's namespace");
    server_ = std::thread([this] { serve(); });
}

void PrivateResolver::serve() {
    serve_datagrams(fd_, wake_[0], [this](std::string_view message) {
        std::vector<std::string> answers;
        if (message.size() < kHeaderSize) return answers;
        ++questions_;
        std::string name;
        std::size_t end = 0;
        if (!question_of(message, name, end)) return answers;
        const bool missing = std::any_of(missing_.begin(), missing_.end(), [&](const std::string& gone) {
            return name == gone || name.starts_with(gone + ".");
        });
        if (missing) answers.push_back(no_such_name(message, end));
        return answers;
    });
}

}  // namespace wendrak::test_support
