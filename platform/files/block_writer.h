#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace wendrak {

/// What a write of a whole block at a file offset came to: the bytes that
/// went out, and the host's error code where it stopped short (0: a full
/// medium, which takes no more without saying why, or none at all).
struct BlockPut {
    std::size_t put = 0;
    int error = 0;
};

/// Writes all bytes at the offset of a regular file. A full medium or a
/// file-size limit stops it short, and the bytes that fit stay written; an
/// interruption is retried, since a regular file's write waits on nothing.
BlockPut write_block_at(int fd, const unsigned char* bytes, std::size_t count, std::int64_t offset);

/// A block handed to the writer thread, and what its write came to. Its
/// bytes stay untouched until the writer is done with it.
struct BlockWrite {
    int fd = -1;
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    std::int64_t offset = 0;
    BlockPut outcome;
};

/// Whether the run may use a second processor: true when the processors
/// the process may run on (its affinity, not the machine's count) are two
/// or more.
bool second_core_available();

/// A thread of its own that writes out full write-behind blocks while the
/// conversion fills the next: one block at a time. It takes none of the
/// run's signals, so that stops and crashes reach the program's thread; a
/// crash lets the block in hand reach the file first, so that it loses no
/// more than the block being filled, as without the thread.
class BlockWriter {
public:
    BlockWriter();
    /// Lets the block in hand go out, then ends the thread.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    /// Hands the block over, once the one handed over before it (of any
    /// file) has gone out: only then does this wait.
    void hand_over(BlockWrite& write);
    /// Returns once the write handed over is done; its outcome is then set.
    void wait_for(const BlockWrite& write);

private:
    void write_blocks();
    // Waits until the condition holds, with the lock held: first a short
    // while awake, as the other thread mostly makes it hold within the
    // time a block takes, then asleep.
    template <typename Condition>
    void wait_until(std::unique_lock<std::mutex>& lock, Condition condition);

    std::mutex mutex_;
    std::condition_variable changed_;
    BlockWrite* in_hand_ = nullptr;  // the block being written, if any
    bool ending_ = false;
    // Bumped, under the lock, at every hand-over, write done and end: what
    // a thread awake watches without the lock.
    std::atomic<unsigned> changes_{0};
    // Set from the hand-over until the block is on the file; a crash
    // waits for it without a lock.
    std::atomic<bool> writing_{false};
    std::thread thread_;
};

/// The writer thread of a file system, started when the first block is
/// handed to it, where the run has one at all: a run that fills no block
/// starts none.
class WriterOnDemand {
public:
    explicit WriterOnDemand(bool wanted) : wanted_(wanted) {}
    /// The thread, started now if it is not yet; nullptr where the run has none.
    BlockWriter* get() {
        if (wanted_ && !writer_) writer_ = std::make_unique<BlockWriter>();
        return writer_.get();
    }

private:
    bool wanted_;
    std::unique_ptr<BlockWriter> writer_;
};

}  // namespace wendrak
