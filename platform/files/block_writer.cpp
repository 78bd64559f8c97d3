#include "platform/files/block_writer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/signals/crash_signals.h"
#include "platform/signals/interrupted_call.h"
#include "platform/signals/signal_dispositions.h"

namespace wendrak {

BlockPut write_block_at(int fd, const unsigned char* bytes, std::size_t count, std::int64_t offset) {
    BlockPut result;
    while (result.put < count) {
        const ssize_t put = retry_interrupted(OnInterrupt::finish_the_call, [&] {
            return ::pwrite(fd, bytes + result.put, count - result.put,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(result.put)));
        });
        if (put > 0) {
            result.put += static_cast<std::size_t>(put);
            continue;
        }
        result.error = put == 0 ? 0 : errno;
        break;
    }
    return result;
}

bool second_core_available() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2;
}

namespace {

// How long a thread waits awake for the other before it sleeps: about what
// a full block takes to fill or to go out. Waking a sleeping thread costs
// far longer than that on an idle processor.
constexpr std::chrono::microseconds kAwakeWait{200};

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

template <typename Condition>
void BlockWriter::wait_until(std::unique_lock<std::mutex>& lock, Condition condition) {
    if (condition()) return;
    const unsigned seen = changes_.load();
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwakeWait;
    for (int spins = 0; changes_.load(std::memory_order_acquire) == seen; ++spins) {
        pause_a_moment();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    lock.lock();
    changed_.wait(lock, condition);
}

BlockWriter::BlockWriter() {
    // The thread starts with the run's signals blocked, so that none of them
    // is ever taken on it: not even one that comes while it starts.
    const sigset_t run = run_signals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &run, &before);
    thread_ = std::thread([this] { write_blocks(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    finish_block_write_at_crash(&writing_);
}

BlockWriter::~BlockWriter() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changes_.fetch_add(1);
    }
    changed_.notify_all();
    thread_.join();
    finish_block_write_at_crash(nullptr);
}

void BlockWriter::hand_over(BlockWrite& write) {
    std::unique_lock lock(mutex_);
    wait_until(lock, [&] { return in_hand_ == nullptr; });
    in_hand_ = &write;
    writing_.store(true);
    changes_.fetch_add(1);
    lock.unlock();
    changed_.notify_all();
}

void BlockWriter::wait_for(const BlockWrite& write) {
    std::unique_lock lock(mutex_);
    wait_until(lock, [&] { return in_hand_ != &write; });
}

void BlockWriter::write_blocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wait_until(lock, [&] { return in_hand_ != nullptr || ending_; });
        if (in_hand_ == nullptr) return;
        BlockWrite& write = *in_hand_;
        lock.unlock();
        const BlockPut outcome = write_block_at(write.fd, write.bytes, write.count, write.offset);
        lock.lock();
        write.outcome = outcome;
        in_hand_ = nullptr;
        writing_.store(false);
        changes_.fetch_add(1);
        changed_.notify_all();
    }
}

}  // namespace wendrak
