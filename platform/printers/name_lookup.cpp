#include "platform/printers/name_lookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/descriptor.h"
#include "platform/signals/stop_signal.h"

namespace wendrak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kAskAgainInterval{1000};

struct AddressList {
    addrinfo* first = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (first != nullptr) freeaddrinfo(first);
    }
};

// What the lookup thread and the waiting thread share. Each holds it; the
// last to let go frees it, so a lookup that was given up at the deadline
// (or by a stop) runs to its end on its own and writes only here.
struct PendingLookup {
    std::string host;
    std::string service;
    Descriptor answer_ready;  ///< readable once the answer is in
    Descriptor answer_sent;
    std::atomic<bool> answered{false};
    int error = 0;  ///< the host's lookup result, 0 when found
    std::vector<HostAddress> addresses;
};

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

int wait_ms(milliseconds time) { return static_cast<int>(time.count()); }

// Asks the host's resolver; only numeric forms when flags say so (that call
// never waits).
int resolve(const std::string& host, const std::string& service, int flags, std::vector<HostAddress>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    AddressList list;
    const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &list.first);
    if (error != 0) return error;
    for (const addrinfo* entry = list.first; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        HostAddress address;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        found.push_back(address);
    }
    return found.empty() ? EAI_NONAME : 0;
}

void look_up(PendingLookup& lookup) {
    lookup.error = resolve(lookup.host, lookup.service, 0, lookup.addresses);
    lookup.answered.store(true, std::memory_order_release);
    const char byte = 0;
    (void)!::write(lookup.answer_sent.get(), &byte, 1);
}

// Every signal blocked on this thread while it lives: a thread started
// meanwhile inherits the mask, so the program's stops and crashes are
// always taken by the program's thread, whose handlers act on its state.
class SignalsHeldBack {
public:
    SignalsHeldBack() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

private:
    sigset_t before_;
};

// A lookup running in a thread of its own; nothing when no thread could be started.
std::shared_ptr<PendingLookup> start_lookup(const std::string& host, const std::string& service) {
    auto lookup = std::make_shared<PendingLookup>();
    lookup->host = host;
    lookup->service = service;
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    lookup->answer_ready.reset(ends[0]);
    lookup->answer_sent.reset(ends[1]);
    const SignalsHeldBack held;
    try {
        std::thread([lookup] { look_up(*lookup); }).detach();
    } catch (const std::system_error&) {
        return nullptr;  // the host has no thread to spare: as a name server that gives no answer
    }
    return lookup;
}

}  // namespace

HostAddresses look_up_host(const std::string& host, int port, Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    HostAddresses result;
    if (resolve(host, service, AI_NUMERICHOST | AI_NUMERICSERV, result.addresses) == 0) {
        result.outcome = LookupOutcome::found;
        return result;
    }
    for (;;) {
        check_stop_signal();
        const Clock::time_point round = Clock::now();
        const std::shared_ptr<PendingLookup> lookup = start_lookup(host, service);
        if (!lookup) return result;
        while (!lookup->answered.load(std::memory_order_acquire)) {
            const milliseconds left = left_until(deadline);
            if (left.count() == 0) return result;
            wait_for_handle(lookup->answer_ready.get(), POLLIN, wait_ms(left));
        }
        if (lookup->error == 0) {
            result.outcome = LookupOutcome::found;
            result.addresses = std::move(lookup->addresses);
            return result;
        }
        if (lookup->error != EAI_AGAIN) {
            result.outcome = LookupOutcome::no_such_name;
            return result;
        }
        // The name servers could not answer now (none reachable, or they
        // gave up): the name may still be there.
        if (left_until(deadline).count() == 0) return result;
        wait_for_handle(-1, 0, wait_ms(std::min(left_until(round + kAskAgainInterval), left_until(deadline))));
    }
}

std::string numeric_host(const HostAddress& address) {
    std::array<char, NI_MAXHOST> text{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.address), address.length, text.data(),
                    static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return text.data();
}

}  // namespace wendrak
