#pragma once

// The copy of whole plain lines on 64-byte windows. A loader gives, for the
// window at a pointer, three looks of rising cost, each also copying the
// window: no control byte at all (inside a long line); nothing but good
// CR LF pairs (many short lines); and the bit masks of every byte that
// matters, from which the exact stop is found. Each instruction set's file
// includes this with its own target, so it has internal linkage: no copy
// may stand in for another.

#include <cstdint>

#include "channels/line_scan.h"

namespace wendrak {

/// MarkedLines as plain bytes: the copies built for one instruction set use
/// nothing of the standard library's.
struct MarkRule {
    const unsigned char* prefix;
    std::size_t prefix_size;
    /// A prefix of up to 8 bytes as a word, and the mask of its bytes.
    std::uint64_t prefix_word;
    std::uint64_t prefix_mask;
    const unsigned char* replacement;  ///< nullptr: stop at a marked line
    std::size_t replacement_size;
    /// The replacement followed by zero bytes, when it is that short: it
    /// goes out as one store of fixed size.
    unsigned char padded[32];
    bool fits_padded;
};

namespace {

/// The bytes of one 64-byte window that matter, one bit each, bit 0 first.
struct WindowMasks {
    std::uint64_t cr;
    std::uint64_t lf;
    std::uint64_t stray;  ///< NUL and 1Ah: never in a plain line
    std::uint64_t star;
};

/// What pair_masks finds in a window, one bit each, bit 0 first.
struct PairMasks {
    std::uint64_t faults;
    std::uint64_t stars;
    std::uint64_t lfs;
};

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

inline std::uint64_t below(unsigned bit) { return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1; }

// Just after the highest LF of the mask in the window at base.
inline const unsigned char* after_last_lf(const unsigned char* base, std::uint64_t lfs) {
    return base + 64 - __builtin_clzll(lfs);
}

// The three looks made with one instruction set's vectors, given by Ops:
// Vector, width, load, store, splat, equal, either, both, differ, below
// (unsigned minimum, for bytes below a bound), none (no byte set) and bits
// (one per byte); and has_shuffle, with shuffle (a byte lookup by the low
// four bits, 0 for a byte of 80h or more) and stray_table (for each low
// four bits, the NUL or 1Ah byte that has them, or FFh).
template <typename Ops>
class VectorLoader {
public:
    using Vector = typename Ops::Vector;

    static Vector nothing() { return Ops::zero(); }
    static bool none(Vector found) { return Ops::none(found); }

    // Spelled out, so that it is built for the loader's own instruction set.
    VectorLoader()
        : cr_(Ops::splat(kCr)),
          lf_(Ops::splat(kLf)),
          nul_(Ops::splat(0x00)),
          end_of_text_(Ops::splat(0x1A)),
          star_(Ops::splat('*')),
          space_(Ops::splat(0x1F)),
          stray_table_(Ops::stray_table()) {}

    // The NUL and 1Ah bytes: where the instruction set has a byte shuffle,
    // one lookup by the low four bits and one compare.
    Vector stray(Vector bytes) const {
        if constexpr (Ops::has_shuffle) {
            return Ops::equal(Ops::shuffle(stray_table_, bytes), bytes);
        } else {
            return Ops::either(Ops::equal(bytes, nul_), Ops::equal(bytes, end_of_text_));
        }
    }

    // No byte below 20h in the window.
    bool no_control(const unsigned char* p, unsigned char* to) const {
        Vector control = Ops::zero();
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector bytes = Ops::load(p + i);
            // A byte is below 20h when it is its own minimum with 1Fh.
            control = Ops::either(control, Ops::equal(Ops::below(bytes, space_), bytes));
            Ops::store(to + i, bytes);
        }
        return Ops::none(control);
    }
    // Every CR from p-1 to p+62 has its LF after it and every LF its CR
    // before it; no NUL or 1Ah; no '*' at all (one at a line start may mark
    // the line; the rare one elsewhere costs a closer look). Reads p[-1].
    // Adds the window's LFs to lf_seen.
    bool only_pairs(const unsigned char* p, unsigned char* to, Vector& lf_seen) const {
        Vector fault = Ops::zero();
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector before = Ops::load(p + i - 1);
            const Vector bytes = Ops::load(p + i);
            const Vector is_lf = Ops::equal(bytes, lf_);
            fault = Ops::either(fault, Ops::differ(Ops::equal(before, cr_), is_lf));
            fault = Ops::either(fault, stray(bytes));
            fault = Ops::either(fault, Ops::equal(bytes, star_));
            lf_seen = Ops::either(lf_seen, is_lf);
            Ops::store(to + i, bytes);
        }
        return Ops::none(fault);
    }
    // The bits of a window that only_pairs failed on: the bytes that break a
    // CR LF pair (an LF without its CR, the byte after a CR that is not its
    // LF) or are NUL or 1Ah, the '*' bytes and the LFs. Reads p[-1].
    PairMasks pair_masks(const unsigned char* p) const {
        PairMasks m{0, 0, 0};
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector before = Ops::load(p + i - 1);
            const Vector bytes = Ops::load(p + i);
            const Vector is_lf = Ops::equal(bytes, lf_);
            m.faults |= Ops::bits(Ops::either(Ops::differ(Ops::equal(before, cr_), is_lf), stray(bytes))) << i;
            m.stars |= Ops::bits(Ops::equal(bytes, star_)) << i;
            m.lfs |= Ops::bits(is_lf) << i;
        }
        return m;
    }
    // The window copied as it is.
    void copy(const unsigned char* p, unsigned char* to) const {
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) Ops::store(to + i, Ops::load(p + i));
    }
    // The CR, LF, NUL and 1Ah bytes of the window, without copying it.
    std::uint64_t line_stops(const unsigned char* p) const {
        std::uint64_t found = 0;
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector bytes = Ops::load(p + i);
            const Vector stop = Ops::either(Ops::either(Ops::equal(bytes, cr_), Ops::equal(bytes, lf_)),
                                            stray(bytes));
            found |= Ops::bits(stop) << i;
        }
        return found;
    }
    WindowMasks masks(const unsigned char* p, unsigned char* to) const {
        WindowMasks m{0, 0, 0, 0};
#pragma GCC unroll 4
        for (int i = 0; i < 64; i += Ops::width) {
            const Vector bytes = Ops::load(p + i);
            m.cr |= Ops::bits(Ops::equal(bytes, cr_)) << i;
            m.lf |= Ops::bits(Ops::equal(bytes, lf_)) << i;
            m.stray |= Ops::bits(stray(bytes)) << i;
            m.star |= Ops::bits(Ops::equal(bytes, star_)) << i;
            Ops::store(to + i, bytes);
        }
        return m;
    }

private:
    Vector cr_;
    Vector lf_;
    Vector nul_;
    Vector end_of_text_;
    Vector star_;
    Vector space_;
    Vector stray_table_;
};

// The end of the line at `line`, which begins with the prefix, when it is
// whole and plain before end; nullptr otherwise. Reads up to 64 bytes past end.
template <typename Loader>
inline const unsigned char* marked_line_end(const Loader& loader, const unsigned char* line, const unsigned char* end,
                                            std::size_t longest, const MarkRule& marked) {
    const unsigned char* p = line + marked.prefix_size;
    for (;;) {
        if (p >= end || static_cast<std::size_t>(p - line) > longest) return nullptr;
        const std::uint64_t stops = loader.line_stops(p);
        if (stops != 0) {
            p += __builtin_ctzll(stops);
            break;
        }
        p += 64;
    }
    if (end - p < 2 || p[0] != kCr || p[1] != kLf || static_cast<std::size_t>(p - line) > longest) return nullptr;
    return p + 2;
}

inline bool begins_with(const unsigned char* line, const unsigned char* end, const MarkRule& marked) {
    if (static_cast<std::size_t>(end - line) < marked.prefix_size) return false;
    if (marked.prefix_size <= 8) {
        // One word compare: the scan may read past end, and bytes past the
        // prefix are masked off.
        std::uint64_t word;
        __builtin_memcpy(&word, line, 8);
        return ((word ^ marked.prefix_word) & marked.prefix_mask) == 0;
    }
    for (std::size_t i = 0; i < marked.prefix_size; ++i) {
        if (line[i] != marked.prefix[i]) return false;
    }
    return true;
}

// Writes the replacement of a marked line at `out`; returns the end of it.
inline unsigned char* write_replacement(unsigned char* out, const MarkRule& marked) {
    if (marked.fits_padded) {
        __builtin_memcpy(out, marked.padded, sizeof marked.padded);
    } else {
        __builtin_memcpy(out, marked.replacement, marked.replacement_size);
    }
    return out + marked.replacement_size;
}

// What the quick looks note about the windows they passed: where the last
// group of windows with an LF ended, a bound on the bytes since the last
// LF, and whether the last window held no control byte at all.
struct QuickState {
    const unsigned char* lf_group_end;  ///< the end of that group: the last LF lies just before it
    std::size_t since_lf;
    bool plain_before;
};

struct QuickRun {
    const unsigned char* base;
    unsigned char* to;
    QuickState state;
};

// Windows the quick looks take before they ask whether an LF was among them.
constexpr std::size_t kGroupWindows = 16;

// Where a line written other than byte for byte ends: in the input, and in
// what was written for it.
struct WrittenLine {
    const unsigned char* end;  ///< nullptr: not a line to take
    unsigned char* to_end;
};

// The rest of a line with a lone LF or a NUL, from `from` on, as reading it
// as text and printing it would write it at `to`: a NUL is left out, an LF
// and a CR right after an LF are kept, and the first other CR ends the line,
// which must be followed by its LF. The bytes of the line before `from`
// (from `line` on) are ordinary and already written. Not a line to take
// when it holds 1Ah, its CR LF does not lie before lines.end, it is too long
// or the room too short, or what is written for it begins with the prefix
// of a marked line. Notes in zero_bytes whether it left a NUL out.
inline WrittenLine write_odd_line(const unsigned char* line, const unsigned char* from, const LinesToRead& lines,
                                  const RoomToWrite& room, const MarkRule& marked, bool& zero_bytes) {
    unsigned char* out = room.to;
    bool after_lf = false;
    bool nul = false;
    const unsigned char* p = from;
    for (;; ++p) {
        if (p >= lines.end || static_cast<std::size_t>(p - line) > lines.longest) return {nullptr, nullptr};
        const unsigned char c = *p;
        if (c == kCr && !after_lf) break;
        if (c == 0x1A) return {nullptr, nullptr};
        after_lf = c == kLf;
        if (c == 0x00) {
            nul = true;
            continue;
        }
        if (out == room.limit) return {nullptr, nullptr};
        *out++ = c;
    }
    if (lines.end - p < 2 || p[1] != kLf || room.limit - out < 2) return {nullptr, nullptr};
    out[0] = kCr;
    out[1] = kLf;
    unsigned char* const line_out = room.to - (from - line);
    const std::size_t length = static_cast<std::size_t>(out - line_out);
    if (length >= marked.prefix_size) {
        std::size_t same = 0;
        while (same < marked.prefix_size && line_out[same] == marked.prefix[same]) ++same;
        if (same == marked.prefix_size) return {nullptr, nullptr};
    }
    zero_bytes = zero_bytes || nul;
    return {p + 2, out + 2};
}

// The marked line that made a quick look fail on the window at window.from,
// written as its replacement at room.to's place for it: when the first '*'
// of the window begins the line, nothing before it breaks a pair, and the
// line is whole and plain. Not a line to take otherwise.
template <typename Loader>
inline WrittenLine quick_marked_line(const Loader& loader, const LinesToRead& window, const RoomToWrite& room,
                                     const MarkRule& marked) {
    const unsigned char* const base = window.from;
    if (marked.replacement == nullptr) return {nullptr, nullptr};
    const PairMasks m = loader.pair_masks(base);
    if (m.stars == 0) return {nullptr, nullptr};
    const unsigned at = static_cast<unsigned>(__builtin_ctzll(m.stars));
    const unsigned char* const line = base + at;
    if ((m.faults & below(at)) != 0 || line[-1] != kLf || !begins_with(line, window.end, marked)) {
        return {nullptr, nullptr};
    }
    // Its LF, when in the window, is the first after it, and nothing up to it breaks a pair.
    const std::uint64_t lfs = m.lfs & ~below(at);
    const unsigned lf = lfs != 0 ? static_cast<unsigned>(__builtin_ctzll(lfs)) : 64;
    if (lf < 64 && (m.faults & below(lf + 1)) != 0) return {nullptr, nullptr};
    const unsigned char* const line_end =
        lf < 64 ? base + lf + 1 : marked_line_end(loader, line, window.end, window.longest, marked);
    unsigned char* const out = room.to + at;
    if (line_end == nullptr || static_cast<std::size_t>(room.limit - out) < marked.replacement_size) {
        return {nullptr, nullptr};
    }
    return {line_end, write_replacement(out, marked)};
}

// Copies windows from lines.from on to room.to as long as a quick look
// passes them, each with the byte before it and the one after it in the
// copy. Kept apart so that its loop keeps everything in registers.
template <typename Loader>
inline QuickRun quick_windows(const Loader& loader, const LinesToRead& lines, const RoomToWrite& room,
                              const MarkRule& marked, QuickState state) {
    const unsigned char* base = lines.from;
    unsigned char* to = room.to;
    const unsigned char* const end = lines.end;
    unsigned char* const to_limit = room.limit;
    const std::size_t longest = lines.longest;
    const auto stretch_limit = [&] {
        const std::size_t left = static_cast<std::size_t>(to_limit - to);
        return static_cast<std::size_t>(end - base) < left ? end : base + left;
    };
    const unsigned char* limit = stretch_limit();
    bool passed = true;
    while (passed && limit - base > 64 && state.since_lf + 64 * (kGroupWindows + 1) <= longest) {
        const unsigned char* const group = base;
        typename Loader::Vector lf_seen = Loader::nothing();
        // Each window of the group has more than 64 bytes before the limit.
        const std::size_t windows_left = static_cast<std::size_t>(limit - base - 1) / 64;
        const std::size_t windows = windows_left < kGroupWindows ? windows_left : kGroupWindows;
        std::size_t i = 0;
        if (state.plain_before) {
            for (; i < windows && loader.no_control(base, to); ++i) {
                base += 64;
                to += 64;
            }
            state.plain_before = i == windows;
        }
        bool marked_line = false;
        for (; i < windows; ++i) {
            // The LFs of a window count only once it has passed.
            typename Loader::Vector seen = lf_seen;
            if (loader.only_pairs(base, to, seen)) {
                lf_seen = seen;
                base += 64;
                to += 64;
                continue;
            }
            const WrittenLine mark = quick_marked_line(loader, {base, end, longest}, {to, to_limit}, marked);
            if (mark.end == nullptr) {
                passed = false;
                break;
            }
            // A new stretch begins after the marked line, whose LF is the last one.
            to = mark.to_end;
            base = mark.end;
            limit = stretch_limit();
            state = {mark.end, 0, false};
            marked_line = true;
            break;
        }
        if (marked_line) continue;
        if (Loader::none(lf_seen)) {
            // Inside a long line: the next windows likely hold no control byte at all.
            state.since_lf += static_cast<std::size_t>(base - group);
            state.plain_before = true;
        } else {
            state.lf_group_end = base;
            state.since_lf = static_cast<std::size_t>(base - group);
        }
    }
    return {base, to, state};
}

// The bytes of a window that end the copy before them: NUL and 1Ah, a CR
// without its LF (which may be the first byte of the next window), an LF
// without its CR (which may be the last byte of the window before), among
// the first `count` bytes.
inline std::uint64_t window_faults(const WindowMasks& m, unsigned count, std::uint64_t lf_next,
                                   std::uint64_t cr_carry) {
    const std::uint64_t cr_without_lf = m.cr & ~((m.lf >> 1) | (lf_next << 63));
    const std::uint64_t lf_without_cr = m.lf & ~((m.cr << 1) | cr_carry);
    const std::uint64_t after_cr_no_lf = cr_carry & ~m.lf & 1;
    return (m.stray | cr_without_lf | lf_without_cr | after_cr_no_lf) & below(count);
}

// The copy of whole plain lines, one stretch between two lines written
// other than byte for byte (a marked line or one with a lone LF or a NUL)
// after the other: the bytes of a stretch go across one for one, so `to_`
// stays at base_'s place in it. The quick looks take the windows while they
// pass; the exact look at one window then finds the line ends, the lines to
// write otherwise and the byte the copy stops before. A line written
// otherwise that ends in the window begins a new stretch within it.
template <typename Loader>
class WindowCopy {
public:
    WindowCopy(const Loader& loader, const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked)
        : loader_(loader), lines_(lines), to_limit_(room.limit), marked_(marked), base_(lines.from), to_(room.to),
          limit_(input_limit()), line_start_(lines.from) {}

    [[gnu::always_inline]] CopiedLines run() {
        while (base_ < limit_) {
            if (look_before_) {
                take_quick_windows();
                cr_carry_ = base_[-1] == kCr ? 1 : 0;
                line_began_ = base_[-1] == kLf ? 1 : 0;
            }
            const std::size_t left = static_cast<std::size_t>(limit_ - base_);
            const WindowMasks m = loader_.masks(base_, to_);
            const unsigned count = left >= 64 ? 64 : static_cast<unsigned>(left);
            const std::uint64_t faults = window_faults(m, count, left > 64 && base_[64] == kLf ? 1 : 0, cr_carry_);
            const std::uint64_t stars = m.star & ((m.lf << 1) | line_began_) & below(count);
            if (const unsigned char* line = overlong_line(m, count, faults | stars)) return reached(line);
            const WindowStop stop = take_events(m, count, faults, stars);
            if (stop.line != nullptr) return reached(stop.line);
            if (stop.new_stretch) continue;
            if (!pass_window(m, count)) return reached(current_line_start());
        }
        return reached(current_line_start());
    }

private:
    // How the exact look at a window ended: at the start of the line the
    // copy stops before, or with a new stretch begun after the window.
    struct WindowStop {
        const unsigned char* line;
        bool new_stretch;
    };

    [[gnu::always_inline]] const unsigned char* input_limit() const {
        const std::size_t room = static_cast<std::size_t>(to_limit_ - to_);
        return static_cast<std::size_t>(lines_.end - base_) < room ? lines_.end : base_ + room;
    }
    // Where the current line began, found only when it is asked for: the
    // quick looks note the group of windows that holds the last LF, not its place.
    [[gnu::always_inline]] const unsigned char* current_line_start() {
        if (lf_group_end_ != nullptr) {
            const unsigned char* p = lf_group_end_;
            while (p > line_start_ && p[-1] != kLf) --p;
            line_start_ = p;
            lf_group_end_ = nullptr;
        }
        return line_start_;
    }
    [[gnu::always_inline]] CopiedLines reached(const unsigned char* at) const {
        return CopiedLines{at, to_ - (base_ - at), zero_bytes_};
    }
    [[gnu::always_inline]] void take_quick_windows() {
        const QuickRun run = quick_windows(loader_, {base_, lines_.end, lines_.longest}, {to_, to_limit_}, marked_,
                                           {lf_group_end_, since_lf_, plain_before_});
        to_ = run.to;
        base_ = run.base;
        limit_ = input_limit();
        lf_group_end_ = run.state.lf_group_end;
        since_lf_ = run.state.since_lf;
        plain_before_ = run.state.plain_before;
    }
    // The start of a line that began before the window and is too long by
    // its CR in the window, or nullptr. Only the first CR of a window can end
    // a line that began before it, and only a line that has run long needs measuring.
    [[gnu::always_inline]] const unsigned char* overlong_line(const WindowMasks& m, unsigned count,
                                                              std::uint64_t events) {
        if (since_lf_ + 64 <= lines_.longest || m.cr == 0) return nullptr;
        const unsigned first_cr = static_cast<unsigned>(__builtin_ctzll(m.cr));
        const std::uint64_t lfs_before = m.lf & below(first_cr);
        const unsigned char* its_start = lfs_before != 0 ? after_last_lf(base_, lfs_before) : current_line_start();
        if (first_cr < count && (events & below(first_cr)) == 0 &&
            static_cast<std::size_t>(base_ + first_cr - its_start) > lines_.longest) {
            return its_start;
        }
        return nullptr;
    }
    // The end of the marked line that begins `at` bytes into the window, when
    // it is whole and plain; nullptr otherwise. Its CR, when it and its LF
    // are in the window, is the first after the prefix, and no fault may
    // come before its LF.
    [[gnu::always_inline]] const unsigned char* marked_end(const WindowMasks& m, unsigned count, unsigned at,
                                                           std::uint64_t faults) const {
        const std::uint64_t crs = m.cr & below(count - 1) & ~below(at + static_cast<unsigned>(marked_.prefix_size));
        if (crs == 0) return marked_line_end(loader_, base_ + at, lines_.end, lines_.longest, marked_);
        const unsigned cr = static_cast<unsigned>(__builtin_ctzll(crs));
        if ((faults & below(cr + 1)) != 0) return nullptr;
        return base_ + cr + 2;
    }
    // The faults and the '*' bytes that begin a line, in the window's order:
    // a fault stops the copy at its line unless the line holds only a lone
    // LF or a NUL more, which it writes byte by byte; a marked line is
    // replaced, unless it may not be. A line written otherwise that ends in
    // the window leaves the rest of the window to look at.
    [[gnu::always_inline]] WindowStop take_events(const WindowMasks& m, unsigned count, std::uint64_t faults,
                                                  std::uint64_t stars) {
        for (std::uint64_t events = faults | stars; events != 0; events = faults | stars) {
            const unsigned stop = static_cast<unsigned>(__builtin_ctzll(events));
            // A line written otherwise ends with the LF of its CR LF: the
            // last LF before the event is where its line began.
            const std::uint64_t lfs = m.lf & below(stop);
            const unsigned char* const line = lfs != 0 ? after_last_lf(base_, lfs) : current_line_start();
            WrittenLine written{nullptr, nullptr};
            if (((faults >> stop) & 1) != 0) {
                // A CR just before the window that has no LF after it is where the rest begins.
                const unsigned back = stop == 0 && cr_carry_ != 0 ? 1 : 0;
                written = write_odd_line(line, base_ + stop - back, lines_, {to_ + stop - back, to_limit_}, marked_,
                                         zero_bytes_);
            } else if (!begins_with(line, lines_.end, marked_)) {
                // A line that begins with '*' (line is base_ + stop): an ordinary one.
                stars &= stars - 1;
                continue;
            } else {
                const unsigned char* const line_end = marked_end(m, count, stop, faults);
                unsigned char* const out = to_ + stop;
                if (line_end != nullptr && marked_.replacement != nullptr &&
                    static_cast<std::size_t>(to_limit_ - out) >= marked_.replacement_size) {
                    written = {line_end, write_replacement(out, marked_)};
                }
            }
            if (written.end == nullptr) return {line, false};
            if (!stay_in_window(written, count)) return {nullptr, true};
            const unsigned rest = static_cast<unsigned>(written.end - base_);
            faults &= ~below(rest);
            stars &= ~below(rest);
        }
        return {nullptr, false};
    }
    // After a line written otherwise that ends in a whole window, with more
    // than the window before the limit, the rest of the window is copied to
    // its new place and looked at with the masks taken; true then. Else a
    // new stretch begins after the line.
    [[gnu::always_inline]] bool stay_in_window(const WrittenLine& written, unsigned count) {
        unsigned char* const old_to = to_;
        const std::size_t at = static_cast<std::size_t>(written.end - base_);
        if (count == 64 && at < 64) {
            to_ = written.to_end - at;
            limit_ = input_limit();
            if (limit_ - base_ > 64) {
                loader_.copy(written.end, written.to_end);
                line_start_ = written.end;
                lf_group_end_ = nullptr;
                since_lf_ = 0;
                return true;
            }
            to_ = old_to;
        }
        begin_stretch(written.end, written.to_end);
        return false;
    }
    // A new stretch begins after a line written otherwise.
    [[gnu::always_inline]] void begin_stretch(const unsigned char* line_end, unsigned char* to) {
        base_ = line_end;
        to_ = to;
        line_start_ = base_;
        lf_group_end_ = nullptr;
        since_lf_ = 0;
        line_began_ = 1;
        cr_carry_ = 0;
        plain_before_ = false;
        look_before_ = true;
        limit_ = input_limit();
    }
    // Moves past a window that holds no stop; false when it was the last,
    // shorter than a window.
    [[gnu::always_inline]] bool pass_window(const WindowMasks& m, unsigned count) {
        const std::uint64_t lfs = m.lf & below(count);
        if (lfs != 0) {
            line_start_ = after_last_lf(base_, lfs);
            lf_group_end_ = nullptr;
            since_lf_ = static_cast<std::size_t>(base_ + 64 - line_start_);
        } else {
            since_lf_ += 64;
        }
        if (count < 64) return false;
        base_ += 64;
        to_ += 64;
        look_before_ = true;
        // The window had control bytes, maybe an LF at its end: the next one
        // may begin a line, which only the closer quick look checks.
        plain_before_ = false;
        return true;
    }

    const Loader& loader_;
    const LinesToRead lines_;
    unsigned char* const to_limit_;
    const MarkRule& marked_;
    const unsigned char* base_;
    unsigned char* to_;
    const unsigned char* limit_;
    const unsigned char* line_start_;
    const unsigned char* lf_group_end_ = nullptr;
    std::size_t since_lf_ = 0;  ///< a bound on the bytes of the current line before base_
    std::uint64_t line_began_ = 1;  ///< the byte before base_ is an LF: a line begins there
    std::uint64_t cr_carry_ = 0;    ///< the byte before base_ is a CR
    bool look_before_ = false;      ///< base_[-1] belongs to this copy
    bool plain_before_ = false;
    bool zero_bytes_ = false;       ///< a line taken held a NUL
};

template <typename Loader>
inline CopiedLines copy_windows(const LinesToRead& lines, const RoomToWrite& room, const MarkRule& marked) {
    const Loader loader;
    WindowCopy<Loader> copy(loader, lines, room, marked);
    return copy.run();
}

}  // namespace
}  // namespace wendrak
