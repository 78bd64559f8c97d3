#include "platform/files/mapped_window.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/signals/crash_signals.h"

namespace wendrak {

namespace {

// The windows the fault handler knows. The program's own flow fills a slot,
// its range last, so that the handler finds either no range or the whole one.
struct WindowSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> spoilt{false};
    bool used = false;
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "the fault handler reads the slots without a lock");

WindowSlot g_slots[8];

// Known before the first window is mapped, for the fault handler to read.
std::atomic<std::uintptr_t> g_page_size{4096};

}  // namespace

MappedWindow map_window(int descriptor, std::int64_t offset, std::size_t size) {
    patch_window_faults_with(patch_window_fault);
    if (!window_faults_caught() || size == 0) return {};
    int slot = 0;
    while (slot < static_cast<int>(std::size(g_slots)) && g_slots[slot].used) ++slot;
    if (slot == static_cast<int>(std::size(g_slots))) return {};
    g_page_size.store(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)));
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return {};
    WindowSlot& record = g_slots[slot];
    record.used = true;
    record.spoilt.store(false);
    record.end.store(reinterpret_cast<std::uintptr_t>(mapped) + size);
    record.begin.store(reinterpret_cast<std::uintptr_t>(mapped));
    MappedWindow window;
    window.bytes = static_cast<const unsigned char*>(mapped);
    window.size = size;
    window.slot = slot;
    return window;
}

void unmap_window(MappedWindow& window) {
    if (window.bytes == nullptr) return;
    WindowSlot& record = g_slots[window.slot];
    record.begin.store(0);
    record.end.store(0);
    record.used = false;
    ::munmap(const_cast<unsigned char*>(std::exchange(window.bytes, nullptr)), std::exchange(window.size, 0));
    window.slot = -1;
}

MappedWindow::MappedWindow(MappedWindow&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), size(std::exchange(other.size, 0)), slot(std::exchange(other.slot, -1)) {}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
    if (this != &other) {
        unmap_window(*this);
        bytes = std::exchange(other.bytes, nullptr);
        size = std::exchange(other.size, 0);
        slot = std::exchange(other.slot, -1);
    }
    return *this;
}

MappedWindow::~MappedWindow() { unmap_window(*this); }

bool window_intact(const MappedWindow& window) {
    return window.bytes == nullptr || !g_slots[window.slot].spoilt.load();
}

bool patch_window_fault(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (WindowSlot& record : g_slots) {
        const std::uintptr_t begin = record.begin.load();
        const std::uintptr_t end = record.end.load();
        if (begin == 0 || at < begin || at >= end) continue;
        // The pages from the fault on are gone from the file; zero pages in
        // their place let the read finish, and the flag tells its caller.
        const std::uintptr_t from = at & ~(g_page_size.load() - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) return false;
        record.spoilt.store(true);
        return true;
    }
    return false;
}

}  // namespace wendrak
