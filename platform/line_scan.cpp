/*
 * Supplies the scan for plain lines with its processor-specific parts and picks which to run. Each
 * loader examines and copies one 64-byte window, and scan_windows turns those looks into the
 * stopping place. copy_plain_run goes through a function pointer chosen on its first call, while
 * copy_plain_run_by takes the way from its caller. Both pass their arguments on unchanged, so the
 * limits on reading and writing past the end hold for either.
 */
#include "platform/line_scan.h"

#include <initializer_list>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/line_scan_kernel.h"

namespace wendrak {

#if defined(__x86_64__)
/// The scan with 32-byte vectors, built for AVX2 in a file of its own.
PlainLines scan_plain_lines_avx2(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                                 std::size_t longest, unsigned char* to);
#endif

namespace {

// Any processor: one byte at a time.
struct PortableLoader {
    // Moves the full 64 bytes even when the text ends inside the window, so the target needs room
    // for the excess.
    static void copy(const unsigned char* p, unsigned char* to) {
        for (unsigned i = 0; i < 64; ++i) to[i] = p[i];
    }
    // False only sends the window on to a closer look: a tab fails here, yet only_pairs accepts
    // it.
    static bool no_control(const unsigned char* p, unsigned char* to) {
        copy(p, to);
        for (unsigned i = 0; i < 64; ++i) {
            if (p[i] < 0x20) return false;
        }
        return true;
    }
    static bool only_pairs(const unsigned char* p, unsigned char* to, bool& has_lf) {
        copy(p, to);
        for (unsigned i = 0; i < 64; ++i) {
            // At i = 0 this reads p[-1], so the caller must have a byte before the window. A CR at
            // p[63] passes here and is judged with the next window.
            const unsigned char before = p[static_cast<int>(i) - 1];
            if ((before == 0x0D) != (p[i] == 0x0A) || p[i] == 0x00 || p[i] == 0x1A || (before == 0x0A && p[i] == '*')) {
                return false;
            }
            has_lf = has_lf || p[i] == 0x0A;
        }
        return true;
    }
    static WindowMasks masks(const unsigned char* p, unsigned char* to) {
        copy(p, to);
        WindowMasks m{0, 0, 0, 0};
        for (unsigned i = 0; i < 64; ++i) {
            // Byte i becomes bit i, so neighbours can be compared by shifting: a CR at 5 gives
            // 20h, its LF at 6 gives 40h, and 40h >> 1 cancels the CR.
            const std::uint64_t bit = std::uint64_t{1} << i;
            m.cr |= p[i] == 0x0D ? bit : 0;
            m.lf |= p[i] == 0x0A ? bit : 0;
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
    // The unaligned load is required, since only_pairs also loads from one byte before each
    // vector.
    static Vector load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(p)); }
    static void store(unsigned char* to, Vector bytes) { _mm_storeu_si128(reinterpret_cast<Vector*>(to), bytes); }
    static Vector equal(Vector bytes, char value) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(value)); }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
    // Comparisons give 00h or FFh per byte, so XOR leaves FFh where just one of the two holds, as
    // for a CR without its LF.
    static Vector differ(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    // A byte is below 20h when it is its own minimum with 1Fh.
    static Vector control(Vector bytes) { return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes); }
    static bool none(Vector found) { return _mm_movemask_epi8(found) == 0; }
    // The mask has 16 bits and is widened to 64 here, because the loader shifts it left by up to
    // 48.
    static std::uint64_t bits(Vector found) { return static_cast<unsigned>(_mm_movemask_epi8(found)); }
};
using Sse2Loader = VectorLoader<Sse2Ops>;
#endif

using ScanFunction = PlainLines (*)(const unsigned char*, const unsigned char*, const unsigned char*, std::size_t,
                                    unsigned char*);

PlainLines scan_portable(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                         std::size_t longest, unsigned char* to) {
    return scan_windows<PortableLoader>(line_start, from, end, longest, to);
}

#if defined(__x86_64__)
PlainLines scan_sse2(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                     std::size_t longest, unsigned char* to) {
    return scan_windows<Sse2Loader>(line_start, from, end, longest, to);
}
#endif

// A way that this build does not contain falls back to the portable scan. The processor is not
// asked here.
ScanFunction scan_function(LineScanWay way) {
    switch (way) {
#if defined(__x86_64__)
    case LineScanWay::avx2:
        return scan_plain_lines_avx2;
    case LineScanWay::sse2:
        return scan_sse2;
#endif
    default:
        return scan_portable;
    }
}

ScanFunction best_scan_function() {
    for (const LineScanWay way : {LineScanWay::avx2, LineScanWay::sse2}) {
        if (line_scan_way_available(way)) return scan_function(way);
    }
    // Reached only in builds for other processors, as SSE2 is always available on x86-64.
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

// Calling this with avx2 on a processor without it would run instructions it lacks, so ask
// line_scan_way_available first.
PlainLines copy_plain_run_by(LineScanWay way, const unsigned char* line_start, const unsigned char* from,
                               const unsigned char* end, std::size_t longest, unsigned char* to) {
    return scan_function(way)(line_start, from, end, longest, to);
}

PlainLines copy_plain_run(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                               std::size_t longest, unsigned char* to) {
    // Chosen once: the processor does not change during the run.
    static const ScanFunction chosen = best_scan_function();
    return chosen(line_start, from, end, longest, to);
}

}  // namespace wendrak
