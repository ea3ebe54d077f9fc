// The polyphase synthesis on 64-bit ARM with NEON: the same rows, the same
// ring and the same samples as the portable set, bit for bit, four products
// at a time.
//
// What keeps it exact:
// - Every product is one SQDMULH by the coefficient's doubling factor, which
//   is fixMul of the lane (simd/doubling_product.h): rounded on its own
//   before it is added. The coefficients of 1.0 or more in size (the
//   window's taps 7 and 8, the matrix's row 48 of -1.0) add the whole part,
//   v or -v, beside it. The sums are 32-bit lane sums, which wrap as the
//   portable set's do, and the order of a sum does not change a
//   two's-complement sum.
// - By the matrix's symmetries (synth/matrix_symmetry.h), of the rows 49 to
//   63 only 49 to 51 are made with products of their own, the others are
//   copies of rows 47 down to 33; and in a granule whose samples are all 0
//   or have one of MATRIX_EVERY_FRACTION_BITS set, as good as every decoded
//   granule, rows 16 to 31 take no products, made from rows 16 down to 1;
//   any other granule makes them with products of their own.
// - A sample of 0 adds exactly 0 to every matrixed value, so it is left out,
//   and so are the subbands after the last one with a sample.
// - The window reads each tap's half row where the portable set does, at
//   (offset + tap offset) mod 1024: the offset and the tap offsets are
//   multiples of 32, so the four positions of a register never straddle the
//   ring's end.
//
// It keeps nothing of its own from one granule to the next: the state's ring
// and offset, as the portable set leaves them, are all it reads.
#include "simd/doubling_product.h"
#include "simd/neon.h"
#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"
#include "synth/synth.h"

using namespace simd;

namespace {

constexpr unsigned RING_MASK = SYNTH_RING_SIZE - 1;
constexpr unsigned LANES = 4;
// Rows 0 to 51 are made with products, four at a time.
constexpr unsigned MADE_ROWS = 52;
constexpr unsigned MADE_BLOCKS = MADE_ROWS / LANES;
constexpr unsigned POSITION_BLOCKS = ROW_SAMPLES / LANES;
static_assert(MADE_ROWS % LANES == 0 && ROW_SAMPLES % LANES == 0);
static_assert(matrixHasItsSymmetries());

// The matrix by subband as doubling factors: columns[k][i] is row i's of
// subband k, so that one load gives four rows'. Row 48, -1.0, is the one
// coefficient of rows 0 to 51 with a whole part: its factor is 0 and the
// row adds -s beside it.
struct MatrixColumns {
    alignas(16) int32_t columns[SUBBAND_LIMIT][MADE_ROWS];
};

constexpr MatrixColumns arrangeMatrix() {
    MatrixColumns m{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned i = 0; i < MADE_ROWS; ++i)
            m.columns[k][i] = doublingFactor(matrixCoefficient(i, k)).doubled;
    return m;
}

constexpr unsigned WHOLE_ROW = 48;
constexpr unsigned WHOLE_BLOCK = WHOLE_ROW / LANES;
static_assert(WHOLE_ROW % LANES == 0);
static_assert([] {
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned i = 0; i < MADE_ROWS; ++i)
            if (doublingFactor(matrixCoefficient(i, k)).whole != (i == WHOLE_ROW ? -1 : 0))
                return false;
    return true;
}());

// The window as doubling factors, in the order of SYNTH_WINDOW, and the
// whole part of each coefficient (taps 7 and 8 alone have any).
struct WindowFactors {
    alignas(16) int32_t doubled[ROW_SAMPLES * SYNTH_WINDOW_TAPS];
    alignas(16) int32_t whole[ROW_SAMPLES * SYNTH_WINDOW_TAPS];
};

constexpr WindowFactors arrangeWindow() {
    WindowFactors w{};
    for (unsigned n = 0; n < ROW_SAMPLES * SYNTH_WINDOW_TAPS; ++n) {
        w.doubled[n] = doublingFactor(SYNTH_WINDOW[n]).doubled;
        w.whole[n] = doublingFactor(SYNTH_WINDOW[n]).whole;
    }
    return w;
}

constexpr WindowFactors WINDOW_FACTORS = arrangeWindow();
constexpr unsigned FIRST_WHOLE_TAP = 7;
constexpr unsigned WHOLE_TAPS = 2;
static_assert([] {
    for (unsigned n = 0; n < ROW_SAMPLES * SYNTH_WINDOW_TAPS; ++n) {
        const unsigned tap = n / ROW_SAMPLES;
        if (!fitsDoublingFactor(SYNTH_WINDOW[n])) return false;
        if (WINDOW_FACTORS.whole[n] != 0 &&
            (tap < FIRST_WHOLE_TAP || tap >= FIRST_WHOLE_TAP + WHOLE_TAPS))
            return false;
    }
    return true;
}());

// Whether any of the four coefficients of group g of tap t has a whole part.
constexpr bool hasWholeParts(unsigned t, unsigned g) {
    const int32_t* whole = WINDOW_FACTORS.whole + ROW_SAMPLES * t + LANES * g;
    return (whole[0] | whole[1] | whole[2] | whole[3]) != 0;
}

constexpr MatrixColumns MATRIX_COLUMNS = arrangeMatrix();

// Four lanes in the other order.
NEON_INLINE I32x4 reversed(I32x4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Lanes 3 of a, then 0 to 2 of b.
NEON_INLINE I32x4 lastThenFirstThree(I32x4 a, I32x4 b) {
    return __builtin_shufflevector(a, b, 3, 4, 5, 6);
}

// -v - count in each lane, wrapping as a 32-bit two's-complement sum does.
NEON_INLINE I32x4 negatedLess(I32x4 v, I32x4 count) {
    return reinterpret_cast<I32x4>(U32x4{} - reinterpret_cast<U32x4>(v) -
                                   reinterpret_cast<U32x4>(count));
}

// Whether rows 16 to 31 of the granule's rows may be made from rows 16 down
// to 1: every sample 0 or with one of MATRIX_EVERY_FRACTION_BITS set.
bool mirrorsRows16To31(const GranuleSamples& samples) {
    uint32_t none = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (const Fix24 s : samples[k])
            none |= s != 0 && (static_cast<uint32_t>(s) & MATRIX_EVERY_FRACTION_BITS) == 0;
    return none == 0;
}

// The blocks of four rows made with products: rows 16 to 31 (blocks 4 to 7)
// only where they are not made from their twins.
constexpr bool madeBlock(unsigned block, bool mirrored) {
    return !mirrored || block < 4 || block > 7;
}

// Row `row` of the granule matrixed into the 64 values at `to`.
template <bool MIRRORED>
NEON_INLINE void matrixRow(Fix24* to, const GranuleSamples& samples, unsigned row,
                           unsigned subbands) {
    I32x4 sums[MADE_BLOCKS] = {};
    uint32_t wholeRow = 0;  // row 48's whole parts: the sum of -s
    for (unsigned k = 0; k < subbands; ++k) {
        if (samples[k][row] == 0) continue;  // a subband without samples here
        const I32x4 s = broadcast(samples[k][row]);
        const int32_t* coefficients = MATRIX_COLUMNS.columns[k];
        for (unsigned b = 0; b < MADE_BLOCKS; ++b)
            if (madeBlock(b, MIRRORED))
                sums[b] =
                    wrappingAdd(sums[b], doublingHighHalves(s, load(coefficients + LANES * b)));
        wholeRow -= static_cast<uint32_t>(samples[k][row]);
    }
    sums[WHOLE_BLOCK] = wrappingAdd(sums[WHOLE_BLOCK], I32x4{static_cast<int32_t>(wholeRow)});
    if constexpr (MIRRORED) {
        // Row 16 + j = -(row 16 - j) - count: from the blocks of rows 0 to 15
        // taken in reverse, row 16 itself 0.
        int32_t count = 0;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) count += samples[k][row] != 0;
        const I32x4 counts = broadcast(count);
        const I32x4 r0 = reversed(sums[0]);  // rows 3, 2, 1, 0
        const I32x4 r1 = reversed(sums[1]);  // rows 7 to 4
        const I32x4 r2 = reversed(sums[2]);  // rows 11 to 8
        const I32x4 r3 = reversed(sums[3]);  // rows 15 to 12
        const I32x4 firstCounts = I32x4{0, count, count, count};
        sums[4] = negatedLess(lastThenFirstThree(I32x4{}, r3), firstCounts);  // 0, rows 15 to 13
        sums[5] = negatedLess(lastThenFirstThree(r3, r2), counts);            // rows 12 to 9
        sums[6] = negatedLess(lastThenFirstThree(r2, r1), counts);            // rows 8 to 5
        sums[7] = negatedLess(lastThenFirstThree(r1, r0), counts);            // rows 4 to 1
    }
    for (unsigned b = 0; b < MADE_BLOCKS; ++b) store(to + LANES * b, sums[b]);
    // Rows 52 to 63 are rows 44 down to 33: each block of them is the block
    // of four rows ending at 44, 40 or 36 taken in reverse.
    const unsigned last = MADE_BLOCKS - 1;  // the block of rows 48 to 51
    for (unsigned n = 0; n < 3; ++n) {
        const unsigned block = last - 1 - n;  // rows 44 - 4n to 47 - 4n
        // Rows 41 - 4n to 44 - 4n.
        const I32x4 ending = __builtin_shufflevector(sums[block - 1], sums[block], 1, 2, 3, 4);
        store(to + MADE_ROWS + LANES * n, reversed(ending));
    }
}

// The 32 samples of the ring's newest row: for each group of four
// positions the sum over the taps of the window coefficient times the ring
// value, then floor(sum / 512) saturated, which is pcmFromAccumulator.
NEON_INLINE void windowRow(const SynthesisState& state, int16_t pcm[ROW_SAMPLES]) {
    I32x4 sums[POSITION_BLOCKS] = {};
    // Unrolled, each tap's place in the ring is the offset plus a constant.
#pragma GCC unroll 8
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
        const Fix24* values = state.ring + ((state.offset + SYNTH_TAP_OFFSETS[t]) & RING_MASK);
        const int32_t* doubled = WINDOW_FACTORS.doubled + ROW_SAMPLES * t;
        for (unsigned g = 0; g < POSITION_BLOCKS; ++g)
            sums[g] = wrappingAdd(
                sums[g], doublingHighHalves(load(values + LANES * g), load(doubled + LANES * g)));
    }
    for (unsigned t = FIRST_WHOLE_TAP; t < FIRST_WHOLE_TAP + WHOLE_TAPS; ++t) {
        const Fix24* values = state.ring + ((state.offset + SYNTH_TAP_OFFSETS[t]) & RING_MASK);
        const int32_t* whole = WINDOW_FACTORS.whole + ROW_SAMPLES * t;
        for (unsigned g = 0; g < POSITION_BLOCKS; ++g)
            if (hasWholeParts(t, g))
                sums[g] =
                    wrappingMultiplyAdd(sums[g], load(values + LANES * g), load(whole + LANES * g));
    }
    for (unsigned g = 0; g < POSITION_BLOCKS; g += 2)
        store(pcm + LANES * g, pcmFromAccumulators(sums[g], sums[g + 1]));
}

}  // namespace

void synthesizeGranuleNeon(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]) {
    const unsigned subbands = subbandsInUse(samples);
    const bool mirrored = mirrorsRows16To31(samples);
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        state.offset = offsetOfNextRow(state.offset);
        if (mirrored) {
            matrixRow<true>(state.ring + state.offset, samples, row, subbands);
        } else {
            matrixRow<false>(state.ring + state.offset, samples, row, subbands);
        }
        windowRow(state, pcm + ROW_SAMPLES * row);
    }
}
