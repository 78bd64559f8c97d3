#pragma once

#include <cstddef>
#include <cstdint>

namespace wendrak {

/// A stretch of a regular file mapped for reading, so that its bytes are
/// read where the host keeps them instead of being copied out first.
/// Another program may cut the file meanwhile: a read from a page the file
/// no longer has then finds zero bytes instead of ending the run, and the
/// window counts as spoilt from then on. The window is the one owner of its
/// mapping: move-only, unmapped when it goes, also while a stop signal's
/// exception unwinds past it.
struct MappedWindow {
    const unsigned char* bytes = nullptr;  ///< nullptr: nothing mapped
    std::size_t size = 0;
    int slot = -1;  ///< its place among the windows the fault handler knows

    MappedWindow() noexcept = default;
    MappedWindow(MappedWindow&& other) noexcept;
    MappedWindow& operator=(MappedWindow&& other) noexcept;
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;
    ~MappedWindow();
};

/// Maps `size` bytes of the file from `offset`, a multiple of the page size.
/// Nothing is mapped where the host cannot map the file, or when too many
/// windows are mapped already.
MappedWindow map_window(int descriptor, std::int64_t offset, std::size_t size);

/// Unmaps the window, if one is mapped; it holds nothing afterwards.
void unmap_window(MappedWindow& window);

/// False once a read from the window met a page the file no longer has:
/// what was read from it since it was mapped is not the file's.
bool window_intact(const MappedWindow& window);

/// For the SIGBUS handler: when the address lies in a mapped window, puts
/// zero pages over the window from that page on, marks it spoilt and
/// returns true, so that the read can go on. Async-signal-safe.
bool patch_window_fault(const void* address);

}  // namespace wendrak
