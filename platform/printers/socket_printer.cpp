#include "platform/printers/socket_printer.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/files/host_error_codes.h"
#include "platform/printers/name_lookup.h"
#include "platform/printers/network_libraries.h"
#include "platform/printers/printer_condition.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A small send buffer (the kernel's own grows to megabytes), so that a
// printer that stops reading holds up the next send soon.
constexpr int kSendBuffer = 16 * 1024;
constexpr std::size_t kGatherSize = 4096;
constexpr milliseconds kConnectInterval{1000};
constexpr milliseconds kQueryInterval{1000};
constexpr milliseconds kQueryTimeout{1000};
// While the job drains after the end, its progress is looked at this often.
constexpr milliseconds kDrainCheck{100};

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

int wait_ms(milliseconds time) { return static_cast<int>(time.count()); }

void close_socket(SocketPrinter& printer) {
    printer.fd.reset();
    printer.pending.clear();
}

// The printer's own view of its condition, when it has an agent to ask and
// has not been asked just now.
std::optional<HostStatus> ask_agent(SocketPrinter& printer) {
    if (!printer.agent || Clock::now() < printer.next_query) return std::nullopt;
    const std::optional<std::string> state = printer_error_state(*printer.agent, kQueryTimeout);
    printer.next_query = Clock::now() + kQueryInterval;
    if (!state) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(state->data());
    const std::optional<std::uint8_t> failure = failure_of_error_state({bytes, state->size()});
    if (!failure) return std::nullopt;
    return printer_condition(*failure);
}

// One connection attempt, waiting for the answer until the deadline; no
// descriptor when it failed.
Descriptor connect_once(const HostAddress& address, Clock::time_point deadline) {
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(&address.address);
    Descriptor socket_fd(socket(peer->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket_fd) return {};
    const int fd = socket_fd.get();
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    if (connect(fd, peer, address.length) == 0) return socket_fd;
    if (errno == EINPROGRESS || errno == EINTR) {
        while (wait_for_handle(fd, POLLOUT, wait_ms(left_until(deadline))) == 0) {
            if (left_until(deadline).count() == 0) break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
            (wait_for_handle(fd, POLLOUT, 0) & POLLOUT) != 0) {
            return socket_fd;
        }
    }
    return {};
}

// Sends every gathered byte, waiting while the printer makes progress.
HostStatus send_pending(SocketPrinter& printer) {
    std::size_t sent = 0;
    Clock::time_point progress_at = Clock::now();
    HostStatus status;
    while (sent < printer.pending.size()) {
        check_stop_signal();
        const ssize_t n = send(printer.fd.get(), printer.pending.data() + sent, printer.pending.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            progress_at = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            status = printer_condition(critical::general_failure);  // reset or broken
            break;
        }
        // Stalled: the printer's agent may say why at once.
        if (const std::optional<HostStatus> condition = ask_agent(printer)) {
            status = *condition;
            break;
        }
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - progress_at);
        if (waited >= printer.limit) {
            status = printer_condition(critical::not_ready);
            break;
        }
        milliseconds wait = printer.limit - waited;
        if (printer.agent) wait = std::min(wait, std::max(milliseconds(1), left_until(printer.next_query)));
        wait_for_handle(printer.fd.get(), POLLOUT, wait_ms(wait));
    }
    printer.pending.erase(printer.pending.begin(), printer.pending.begin() + static_cast<std::ptrdiff_t>(sent));
    return status;
}

int unsent_bytes(int fd) {
    int count = 0;
    return ioctl(fd, SIOCOUTQ, &count) == 0 ? count : 0;
}

// After the end of the job: the printer closes its side once it has taken
// everything; it makes progress while the bytes still queued go down.
HostStatus await_printer_close(SocketPrinter& printer) {
    const int fd = printer.fd.get();
    if (shutdown(fd, SHUT_WR) != 0) return printer_condition(critical::general_failure);
    int unsent = unsent_bytes(fd);
    Clock::time_point progress_at = Clock::now();
    for (;;) {
        check_stop_signal();
        char answer[512];
        const ssize_t n = recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        if (n == 0) return {};
        if (n > 0) {
            progress_at = Clock::now();  // the printer talks back: it is there
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return printer_condition(critical::general_failure);
        }
        if (const int now_unsent = unsent_bytes(fd); now_unsent != unsent) {
            unsent = now_unsent;
            progress_at = Clock::now();
        }
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - progress_at);
        if (waited >= printer.limit) return printer_condition(critical::not_ready);
        wait_for_handle(fd, POLLIN, wait_ms(std::min(kDrainCheck, printer.limit - waited)));
    }
}

}  // namespace

HostStatus SocketPrinter::write(std::span<const std::uint8_t> bytes) {
    return send_each_byte(bytes, [this](std::uint8_t byte) { return write_socket_printer(*this, byte); });
}

HostStatus SocketPrinter::finish() { return finish_socket_printer(*this); }

void SocketPrinter::abandon() { abandon_socket_printer(*this); }

bool socket_printer_open(const SocketPrinter& printer) { return static_cast<bool>(printer.fd); }

HostStatus open_socket_printer(SocketPrinter& printer, const PrinterAddress& address, milliseconds limit) {
    printer.limit = limit;
    printer.agent.reset();
    printer.next_query = {};
    // A printer that was to be watched cannot be without the SNMP library.
    if (address.status == StatusQuery::snmp && snmp_library() == nullptr) {
        return printer_condition(critical::unknown_unit);
    }
    const Clock::time_point deadline = Clock::now() + limit;
    const HostAddresses found = look_up_host(address.host, address.port, deadline);
    if (found.outcome == LookupOutcome::no_such_name) return printer_condition(critical::unknown_unit);
    if (found.outcome == LookupOutcome::no_answer) return printer_condition(critical::not_ready);
    if (address.status == StatusQuery::snmp) {
        // The agent is asked at the address found, so that the SNMP library
        // does not look the name up again, without a bound.
        printer.agent = SnmpAgent{numeric_host(found.addresses.front()), address.status_port, address.community};
        if (const std::optional<HostStatus> condition = ask_agent(printer)) return *condition;
    }
    for (;;) {
        const Clock::time_point round = Clock::now();
        for (const HostAddress& candidate : found.addresses) {
            check_stop_signal();
            printer.fd = connect_once(candidate, deadline);
            if (printer.fd) return {};
        }
        // Refused or unreachable: the printer may be starting up; try again.
        if (left_until(deadline).count() == 0) return printer_condition(critical::not_ready);
        wait_for_handle(-1, 0, wait_ms(std::min(left_until(round + kConnectInterval), left_until(deadline))));
    }
}

HostStatus write_socket_printer(SocketPrinter& printer, std::uint8_t byte) {
    printer.pending.push_back(byte);
    if (printer.pending.size() < kGatherSize) return {};
    return send_pending(printer);
}

HostStatus finish_socket_printer(SocketPrinter& printer) {
    HostStatus status = send_pending(printer);
    if (status.ok()) status = await_printer_close(printer);
    close_socket(printer);
    return status;
}

void abandon_socket_printer(SocketPrinter& printer) {
    if (printer.fd && !printer.pending.empty()) {
        (void)send(printer.fd.get(), printer.pending.data(), printer.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close_socket(printer);
}

}  // namespace wendrak
