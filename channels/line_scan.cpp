/*
 * Picks and starts the copy of whole plain lines that suits the processor. The window logic lives
 * in copy_windows, a template, and what varies is the loader that looks at 64 bytes at a time:
 * PortableLoader byte by byte, or VectorLoader over Sse2Ops; the AVX2 copy is built elsewhere and
 * only called. Each entry point first turns the caller's MarkedLines into a MarkRule, then calls
 * one of these copies through a function pointer. The loaders must give the same answers for the
 * same bytes, so the choice affects speed, not output.
 */
#include "channels/line_scan.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "channels/line_scan_kernel.h"

namespace wendrak {

#if defined(__x86_64__)
/// The copy with 32-byte vectors, built for AVX2 in a file of its own.
CopiedLines copy_plain_run_avx2(const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked);
#endif

namespace {

// Any processor: one byte at a time.
struct PortableLoader {
    using Vector = bool;  ///< whether an LF was seen
    static Vector nothing() { return false; }
    static bool none(Vector found) { return !found; }

    static void copy(const unsigned char* p, unsigned char* to) {
        for (unsigned i = 0; i < 64; ++i) to[i] = p[i];
    }
    // The window is copied before it is judged. The caller moves on only after true, so the bytes
    // left by a failed look are written over later.
    bool no_control(const unsigned char* p, unsigned char* to) const {
        copy(p, to);
        for (unsigned i = 0; i < 64; ++i) {
            if (p[i] < 0x20) return false;
        }
        return true;
    }
    // On false, lf_seen may already count an LF of the failed window, which is why quick_windows
    // passes in a scratch copy.
    bool only_pairs(const unsigned char* p, unsigned char* to, Vector& lf_seen) const {
        copy(p, to);
        for (int i = 0; i < 64; ++i) {
            // At i = 0 this reads the byte before the window, so the index is signed and p[-1]
            // must be readable. A CR in byte 63 is judged by the next window's look.
            const unsigned char before = p[i - 1];
            if ((before == kCr) != (p[i] == kLf) || p[i] == 0x00 || p[i] == 0x1A || p[i] == '*') {
                return false;
            }
            lf_seen = lf_seen || p[i] == kLf;
        }
        return true;
    }
    PairMasks pair_masks(const unsigned char* p) const {
        PairMasks m{0, 0, 0};
        for (int i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            // The fault bit falls on the byte after a bad CR, not on the CR: for 'a', CR, 'b' at
            // bytes 0 to 2, bit 2 is set. A lone LF sets its own bit.
            const bool broken = (p[i - 1] == kCr) != (p[i] == kLf) || p[i] == 0x00 || p[i] == 0x1A;
            m.faults |= broken ? bit : 0;
            m.stars |= p[i] == '*' ? bit : 0;
            m.lfs |= p[i] == kLf ? bit : 0;
        }
        return m;
    }
    std::uint64_t line_stops(const unsigned char* p) const {
        std::uint64_t found = 0;
        for (unsigned i = 0; i < 64; ++i) {
            const bool stop = p[i] == kCr || p[i] == kLf || p[i] == 0x00 || p[i] == 0x1A;
            found |= stop ? std::uint64_t{1} << i : 0;
        }
        return found;
    }
    // Records CR and LF unpaired; window_faults matches them up, since a pair may straddle two
    // windows.
    WindowMasks masks(const unsigned char* p, unsigned char* to) const {
        copy(p, to);
        WindowMasks m{0, 0, 0, 0};
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            m.cr |= p[i] == kCr ? bit : 0;
            m.lf |= p[i] == kLf ? bit : 0;
            m.stray |= p[i] == 0x00 || p[i] == 0x1A ? bit : 0;
            m.star |= p[i] == '*' ? bit : 0;
        }
        return m;
    }
};

#if defined(__x86_64__)
// Every x86-64 processor has SSE2: 16 bytes at a time.
struct Sse2Ops {
    using Vector = __m128i;
    static constexpr int width = 16;
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector splat(char value) { return _mm_set1_epi8(value); }
    static Vector load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(p)); }
    static void store(unsigned char* to, Vector bytes) { _mm_storeu_si128(reinterpret_cast<Vector*>(to), bytes); }
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    // Gives the smaller of each two bytes, not a yes or no: the caller compares the result with
    // its input to learn which bytes were within the bound.
    static Vector below(Vector a, Vector b) { return _mm_min_epu8(a, b); }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector differ(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    static bool none(Vector found) { return _mm_movemask_epi8(found) == 0; }
    // One bit per byte in the low 16; callers shift by 0, 16, 32 and 48 to build a window's 64-bit
    // mask.
    static std::uint64_t bits(Vector found) { return static_cast<unsigned>(_mm_movemask_epi8(found)); }
    // A byte shuffle comes only with SSSE3.
    static constexpr bool has_shuffle = false;
    static Vector shuffle(Vector table, Vector) { return table; }
    // VectorLoader's constructor calls this whatever has_shuffle says, so it must exist; stray()
    // then uses two compares and ignores the table.
    static Vector stray_table() { return zero(); }
};
#endif

using ScanFunction = CopiedLines (*)(const LinesToRead&, const RoomToWrite&, const MarkRule&);

CopiedLines scan_portable(const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked) {
    return copy_windows<PortableLoader>(lines, room, marked);
}

#if defined(__x86_64__)
CopiedLines scan_sse2(const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked) {
    return copy_windows<VectorLoader<Sse2Ops>>(lines, room, marked);
}
#endif

ScanFunction scan_function(LineScanWay way) {
    switch (way) {
#if defined(__x86_64__)
    case LineScanWay::avx2:
        return copy_plain_run_avx2;
    case LineScanWay::sse2:
        return scan_sse2;
#endif
    default:
        return scan_portable;
    }
}

// The rule borrows the prefix and replacement bytes, so the text behind them must outlive the
// copy.
MarkRule rule_of(const MarkedLines& marked) {
    const auto bytes = [](std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    MarkRule rule{bytes(marked.prefix), marked.prefix.size(), 0, 0, marked.replacement ? bytes(*marked.replacement) : nullptr,
                  marked.replacement ? marked.replacement->size() : 0, {}, false};
    // A longer prefix leaves word and mask zero, and begins_with compares it byte by byte instead.
    if (rule.prefix_size <= 8) {
        // Built from bytes, so that the word and its mask agree on any byte order.
        unsigned char mask[8] = {};
        // A prefix of 3 bytes gives the mask FF FF FF 00 00 00 00 00, so the line's next five
        // bytes drop out of the compare.
        std::memset(mask, 0xFF, rule.prefix_size);
        std::memcpy(&rule.prefix_word, rule.prefix, rule.prefix_size);
        std::memcpy(&rule.prefix_mask, mask, sizeof mask);
    }
    // A replacement of 5 bytes goes out as a 32-byte store, but the output advances by 5, so the
    // next line overwrites the zero bytes.
    if (rule.replacement != nullptr && rule.replacement_size <= sizeof rule.padded) {
        std::memcpy(rule.padded, rule.replacement, rule.replacement_size);
        rule.fits_padded = true;
    }
    return rule;
}

// Tried fastest first; without x86-64 both are unavailable and the portable copy is left.
ScanFunction best_scan_function() {
    for (const LineScanWay way : {LineScanWay::avx2, LineScanWay::sse2}) {
        if (line_scan_way_available(way)) return scan_function(way);
    }
    return scan_portable;
}

}  // namespace

bool line_scan_way_available(LineScanWay way) {
    switch (way) {
#if defined(__x86_64__)
    case LineScanWay::avx2:
        return __builtin_cpu_supports("avx2");
    case LineScanWay::sse2:
        return true;
#endif
    case LineScanWay::portable:
        return true;
    default:
        return false;
    }
}

CopiedLines copy_plain_run_by(LineScanWay way, const LinesToRead& lines, const RoomToWrite& room,
                              const MarkedLines& marked) {
    return scan_function(way)(lines, room, rule_of(marked));
}

CopiedLines copy_plain_run(const LinesToRead& lines, const RoomToWrite& room, const MarkedLines& marked) {
    // Chosen once: the processor does not change during the run.
    static const ScanFunction chosen = best_scan_function();
    // The temporary rule lives until the call returns, which is as long as the copy refers to it.
    return chosen(lines, room, rule_of(marked));
}

}  // namespace wendrak
