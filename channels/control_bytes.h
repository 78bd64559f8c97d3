#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendrak {

/// One bit for each of the 16 bytes at p that is below 20h, the lowest bit
/// for p[0]. Reads all 16 bytes.
inline unsigned control_bits(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is below 20h when it is its own minimum with 1Fh.
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(below));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<unsigned>(p[i] < 0x20) << i;
    return bits;
#endif
}

}  // namespace wendrak
