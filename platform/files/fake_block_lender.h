#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files/block_lender.h"

namespace wendrak {

/// An in-memory lender for unit tests of the bulk copy: the blocks a test
/// lends under a handle, what was counted as read and written, and every
/// write-out with the writes it stood for; a write-out can be made to fail
/// and a read-ahead block to turn out cut.
class FakeBlockLender final : public BlockLender {
public:
    /// Room behind a write-behind block, as the host keeps it.
    static constexpr std::size_t kRoomBehind = 64 * 1024;

    /// A block read ahead, from file offset 0.
    struct ReadAhead {
        std::vector<unsigned char> bytes;   ///< the file, and 64 bytes the scan may read past it
        std::size_t length = 0;
        std::int64_t position = 0;          ///< the file position the channels see
        bool intact = true;                 ///< false: another program cut the file
        std::vector<std::int64_t> verified; ///< the ends asked about, in order
    };
    /// A block held for writing, and what went out of it.
    struct WriteBehind {
        std::vector<unsigned char> block;
        std::size_t size = 0;
        std::int64_t start = 0;             ///< the file offset of block[0]
        std::size_t length = 0;             ///< the bytes held
        std::vector<HeldWrite> held;        ///< the writes the held bytes stand for
        std::string written_out;            ///< every block written out, in order
        std::vector<HeldWrite> written_writes;  ///< their writes, each end counted from the file's start
        bool fail_write_outs = false;       ///< every write-out fails
        int failed_write_outs = 0;
    };

    /// Lends the file as read ahead in one block, the channels' file position at `position`.
    void lend_input(HostHandle handle, const std::string& file, std::int64_t position) {
        ReadAhead& ahead = inputs[handle];
        ahead.bytes.assign(file.begin(), file.end());
        ahead.bytes.resize(file.size() + 64, 'z');
        ahead.length = file.size();
        ahead.position = position;
    }
    /// Lends an empty write-behind block written out once it holds `size` bytes.
    void lend_output(HostHandle handle, std::size_t size) {
        WriteBehind& behind = outputs[handle];
        behind.block.assign(size + kRoomBehind, 0);
        behind.size = size;
    }
    /// What the file holds by now: the blocks written out, then the bytes held.
    std::string output_of(HostHandle handle) const {
        const WriteBehind& behind = outputs.at(handle);
        return behind.written_out + std::string(reinterpret_cast<const char*>(behind.block.data()), behind.length);
    }

    std::map<HostHandle, ReadAhead> inputs;
    std::map<HostHandle, WriteBehind> outputs;

    // ---- BlockLender ----
    ReadAheadBlock lend_read_ahead(HostHandle handle) override {
        const auto found = inputs.find(handle);
        if (found == inputs.end()) return {};
        const ReadAhead& ahead = found->second;
        return {ahead.bytes.data(), ahead.length, ahead.length, ahead.bytes.size(), 0, ahead.position};
    }
    bool verify_read_ahead(HostHandle handle, std::int64_t end, ZeroBytes) override {
        ReadAhead& ahead = inputs.at(handle);
        ahead.verified.push_back(end);
        return ahead.intact;
    }
    void count_as_read(HostHandle handle, std::int64_t position) override { inputs.at(handle).position = position; }
    WriteBehindBlock lend_write_behind(HostHandle handle) override {
        const auto found = outputs.find(handle);
        if (found == outputs.end()) return {};
        WriteBehind& behind = found->second;
        return {behind.block.data(), behind.length, behind.size, behind.block.size(), behind.start,
                behind.start + static_cast<std::int64_t>(behind.length)};
    }
    void count_as_written(HostHandle handle, std::size_t length, std::span<const HeldWrite> writes) override {
        WriteBehind& behind = outputs.at(handle);
        behind.held.insert(behind.held.end(), writes.begin(), writes.end());
        behind.length = length;
    }
    WriteBehindBlock write_out_full_block(HostHandle handle, std::size_t size, std::size_t past,
                                          std::span<const HeldWrite> writes) override {
        WriteBehind& behind = outputs.at(handle);
        if (behind.fail_write_outs) {
            ++behind.failed_write_outs;
            return {};
        }
        behind.held.insert(behind.held.end(), writes.begin(), writes.end());
        for (const HeldWrite& write : behind.held) {
            behind.written_writes.push_back({static_cast<std::size_t>(behind.start) + write.end, write.site});
        }
        behind.held.clear();
        behind.written_out.append(reinterpret_cast<const char*>(behind.block.data()), size);
        behind.start += static_cast<std::int64_t>(size);
        behind.length = 0;
        std::memmove(behind.block.data(), behind.block.data() + size, past);
        return lend_write_behind(handle);
    }
};

}  // namespace wendrak
