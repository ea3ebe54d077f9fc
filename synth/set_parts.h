// What several of the faster synthesis sets use, written once: the
// subbands a granule uses, the rows of the ring too large for a set's
// faster form, and the sums of integers that doubles keep exact.
#pragma once

#include "synth/synth.h"

// One more than the last subband with a sample other than 0 in the granule:
// the subbands from there on add exactly 0 to every matrixed value.
inline unsigned subbandsInUse(const GranuleSamples& samples) {
    for (unsigned k = SUBBAND_LIMIT; k > 0; --k)
        if ((samples[k - 1][0] | samples[k - 1][1] | samples[k - 1][2]) != 0) return k;
    return 0;
}

// For a set whose window has a faster form for small values: which of the
// ring's 16 rows may hold values too large for that form, and how many do.
// Which values are too large is the set's own measure; a window may take the
// faster form only where no row of the ring is large.
struct LargeRows {
    uint8_t row[SYNTH_RING_ROWS];  // of each row, by its offset / 64: 1 where large
    uint8_t count;

    // The row at `offset`, just made, is large or not.
    void mark(unsigned offset, bool large) {
        uint8_t& was = row[offset / ROW_VALUES];
        count = static_cast<uint8_t>(count + large - was);
        was = large;
    }
    bool any() const { return count != 0; }

    // Every row measured anew: row r is large where isLarge(r).
    template <class IsLarge>
    void measure(IsLarge isLarge) {
        count = 0;
        for (unsigned r = 0; r < SYNTH_RING_ROWS; ++r) {
            row[r] = isLarge(r);
            count = static_cast<uint8_t>(count + row[r]);
        }
    }
};

// Sums kept exact in doubles, for the sets that add rounded products as
// doubles (the FMA and AVX-512 sets, the scalar set's doubles): a sum starts at
// DOUBLE_SUM_START, 1.5 * 2^52, where the doubles are the integers. While
// the sum s of what is added stays within 2^51, DOUBLE_SUM_START + s is
// exact, and the low 32 bits of its bit pattern are s modulo 2^32, the
// portable set's 32-bit sum; sums of the same integers in any order, or in
// parts added at the end, are equal.
constexpr double DOUBLE_SUM_START = 6755399441055744.0;
static_assert(DOUBLE_SUM_START == 1.5 * 4503599627370496.0);

// 2^-24, by which a set that multiplies doubles takes a Fix24 table value
// as its real value: every table value times it is its double exactly (a
// Fix24 has at most 32 significant bits), and so is every sample and ring
// value.
constexpr double FIX24_SCALE = 1.0 / FIX24_ONE;
static_assert(FIX24_SCALE * FIX24_ONE == 1.0);

// The samples whose matrixing such a set makes in doubles: within plus or
// minus this (8.0), each product with a matrix coefficient (none beyond
// 1.0) has at most 24 + 27 significant bits, exact in a double with a half
// step beside it, and each matrixed value, at most 12 products rounded down
// by less than 1 each and less a count of 12, stays within 32 bits.
constexpr Fix24 DOUBLE_SAMPLE_LIMIT = 1 << 27;
static_assert(12 * (int64_t{DOUBLE_SAMPLE_LIMIT} + 1) + 12 < (int64_t{1} << 31));
