// The scan for whole plain lines with AVX2, built for that instruction set
// whatever the build's own target: it runs only once the processor has been
// found to have it. Nothing from the standard library is built here, so that
// no AVX2 copy of a shared function can stand in for the ordinary one.
#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
// Vectors pass only between functions of this file, all with the same target.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <immintrin.h>

#include "channels/line_scan_kernel.h"

namespace wendrak {

namespace {

struct Avx2Ops {
    using Vector = __m256i;
    static constexpr int width = 32;
    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector splat(char value) { return _mm256_set1_epi8(value); }
    static Vector load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const Vector*>(p)); }
    static void store(unsigned char* to, Vector bytes) { _mm256_storeu_si256(reinterpret_cast<Vector*>(to), bytes); }
    static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
    static Vector below(Vector a, Vector b) { return _mm256_min_epu8(a, b); }
    static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector differ(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    static bool none(Vector found) { return _mm256_testz_si256(found, found) != 0; }
    static std::uint64_t bits(Vector found) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(found)); }
    static constexpr bool has_shuffle = true;
    static Vector shuffle(Vector table, Vector index) { return _mm256_shuffle_epi8(table, index); }
    static Vector stray_table() {
        constexpr char n = -1;  // FFh: no stray byte has these low four bits
        return _mm256_setr_epi8(0x00, n, n, n, n, n, n, n, n, n, 0x1A, n, n, n, n, n,  //
                                0x00, n, n, n, n, n, n, n, n, n, 0x1A, n, n, n, n, n);
    }
};

}  // namespace

CopiedLines copy_plain_run_avx2(const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked) {
    return copy_windows<VectorLoader<Avx2Ops>>(lines, room, marked);
}

}  // namespace wendrak

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
