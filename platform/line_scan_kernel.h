#pragma once

// The scan for whole plain lines on 64-byte windows. A loader gives, for the
// window at a pointer, three looks of rising cost: no control byte at all
// (inside a long line); only CR LF pairs (many short lines); and the bit masks
// of every byte that matters, from which the exact stop is found. Each
// instruction set's file includes this with its own target, so it has
// internal linkage: no copy may stand in for another.

#include <cstdint>

#include "platform/line_scan.h"

namespace wendrak {
namespace {

/// The bytes of one 64-byte window that matter, one bit each, bit 0 first.
struct WindowMasks {
    std::uint64_t cr;
    std::uint64_t lf;
    std::uint64_t stray;  ///< NUL and 1Ah: never in a plain line
    std::uint64_t star;
};

inline std::uint64_t below(unsigned bit) { return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1; }

// Just after the highest LF of the mask in the window at base.
inline const unsigned char* after_last_lf(const unsigned char* base, std::uint64_t lfs) {
    return base + 64 - __builtin_clzll(lfs);
}

// The loader's looks at the window at p, each also copying it to `to`:
//   no_control(p, to): no byte below 20h;
//   only_pairs(p, to, has_lf): every CR at p-1 .. p+62 has its LF after it and
//     every LF its CR before it, no NUL or 1Ah, no '*' after an LF (reads p-1);
//   masks(p, to): the masks of every byte that matters.
// The three looks made with one instruction set's vectors, given by Ops:
// Vector, width, load, store, equal (to a byte), either, both, differ,
// control (bytes below 20h), none (no byte set) and bits (one per byte).
template <typename Ops>
struct VectorLoader {
    using Vector = typename Ops::Vector;

    static bool no_control(const unsigned char* p, unsigned char* to) {
        Vector control = Ops::zero();
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector bytes = Ops::load(p + i);
            control = Ops::either(control, Ops::control(bytes));
            Ops::store(to + i, bytes);
        }
        return Ops::none(control);
    }
    static bool only_pairs(const unsigned char* p, unsigned char* to, bool& has_lf) {
        Vector fault = Ops::zero();
        Vector lf = Ops::zero();
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector before = Ops::load(p + i - 1);
            const Vector bytes = Ops::load(p + i);
            const Vector is_lf = Ops::equal(bytes, 0x0A);
            fault = Ops::either(fault, Ops::differ(Ops::equal(before, 0x0D), is_lf));
            fault = Ops::either(fault, Ops::either(Ops::equal(bytes, 0x00), Ops::equal(bytes, 0x1A)));
            fault = Ops::either(fault, Ops::both(Ops::equal(before, 0x0A), Ops::equal(bytes, '*')));
            lf = Ops::either(lf, is_lf);
            Ops::store(to + i, bytes);
        }
        has_lf = !Ops::none(lf);
        return Ops::none(fault);
    }
    static WindowMasks masks(const unsigned char* p, unsigned char* to) {
        WindowMasks m{0, 0, 0, 0};
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector bytes = Ops::load(p + i);
            m.cr |= Ops::bits(Ops::equal(bytes, 0x0D)) << i;
            m.lf |= Ops::bits(Ops::equal(bytes, 0x0A)) << i;
            m.stray |= Ops::bits(Ops::either(Ops::equal(bytes, 0x00), Ops::equal(bytes, 0x1A))) << i;
            m.star |= Ops::bits(Ops::equal(bytes, '*')) << i;
            Ops::store(to + i, bytes);
        }
        return m;
    }
};

template <typename Loader>
inline PlainLines scan_windows(const unsigned char* line_start, const unsigned char* from, const unsigned char* end,
                               std::size_t longest, unsigned char* to) {
    // What the byte before the window was: an LF (a line begins), a CR.
    std::uint64_t line_began = from == line_start ? 1 : 0;
    std::uint64_t cr_carry = 0;
    // The window that holds the last LF seen, when the quick looks passed
    // over it without finding its place; and a bound on the bytes since.
    const unsigned char* lf_window = nullptr;
    std::size_t since_lf = static_cast<std::size_t>(from - line_start);
    for (const unsigned char* base = from; base < end; base += 64, to += 64) {
        const std::size_t left = static_cast<std::size_t>(end - base);
        // The quick looks need the byte after the window and the one before it.
        if (left > 64 && base > from && since_lf + 64 <= longest) {
            if (Loader::no_control(base, to)) {
                since_lf += 64;
                continue;
            }
            bool has_lf = false;
            if (Loader::only_pairs(base, to, has_lf)) {
                if (has_lf) {
                    lf_window = base;
                    since_lf = 64;
                } else {
                    since_lf += 64;
                }
                continue;
            }
        }
        if (base > from) {
            cr_carry = base[-1] == 0x0D ? 1 : 0;
            line_began = base[-1] == 0x0A ? 1 : 0;
        }
        if (lf_window != nullptr) {
            // The line start is just after the last LF of that window.
            const unsigned char* p = lf_window + 64;
            while (*--p != 0x0A) {
            }
            line_start = p + 1;
            lf_window = nullptr;
        }
        const WindowMasks m = Loader::masks(base, to);
        const unsigned count = left >= 64 ? 64 : static_cast<unsigned>(left);
        // A CR's LF may be the first byte of the next window.
        const std::uint64_t lf_next = left > 64 && base[64] == 0x0A ? 1 : 0;
        const std::uint64_t cr_without_lf = m.cr & ~((m.lf >> 1) | (lf_next << 63));
        const std::uint64_t lf_without_cr = m.lf & ~((m.cr << 1) | cr_carry);
        const std::uint64_t after_cr_no_lf = cr_carry & ~m.lf & 1;
        const std::uint64_t star_at_start = m.star & ((m.lf << 1) | line_began);
        const std::uint64_t faults = (m.stray | cr_without_lf | lf_without_cr | after_cr_no_lf) & below(count);
        const std::uint64_t events = faults | (star_at_start & below(count));
        const unsigned stop = events != 0 ? static_cast<unsigned>(__builtin_ctzll(events)) : count;
        // Only the first CR of a window can end a line that began before it.
        const std::uint64_t crs = m.cr & below(stop);
        if (crs != 0) {
            const unsigned first_cr = static_cast<unsigned>(__builtin_ctzll(crs));
            const std::uint64_t lfs_before = m.lf & below(first_cr);
            const unsigned char* its_start = lfs_before != 0 ? after_last_lf(base, lfs_before) : line_start;
            if (static_cast<std::size_t>(base + first_cr - its_start) > longest) return {its_start, false};
        }
        const std::uint64_t lfs = m.lf & below(stop);
        if (lfs != 0) line_start = after_last_lf(base, lfs);
        if (stop < 64) return {line_start, events != 0 && ((faults >> stop) & 1) == 0};
        since_lf = static_cast<std::size_t>(base + 64 - line_start);
        line_began = m.lf >> 63;
        cr_carry = m.cr >> 63;
    }
    return {line_start, false};
}

}  // namespace
}  // namespace wendrak
