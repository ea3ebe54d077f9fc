// The scalar set's integer loops: the inner loops of the integer plan
// (synth/integer_plan.h) written for a processor whose multiply takes the
// same time for every factor, in plain C++. They take the plan's interfaces
// and give what its loops give, bit for bit, only faster:
// - the matrix's subbands whose sample is 0 are left out one by one, the
//   others gathered first, so that each block of own rows sums its products
//   in registers over a list without gaps;
// - the window is unrolled over its 32 positions and 16 taps, so that every
//   coefficient is a constant of the code and every ring value a load at a
//   fixed distance from the newest row.
// Each product is the exact 64-bit product shifted right as fixMul shifts
// it (by PLAN_PRODUCT_SHIFT for the window's coefficients divided by
// 2^PLAN_WINDOW_SHIFT), and every sum a 32-bit sum, which wraps as the
// portable set's does in any order.
//
// synth/synthesis_scalar.cpp runs the plan over these loops where doubles
// are not at hand, and takes its rows where a granule's samples are beyond
// its double form; the tests run the plan over them on every processor.
#pragma once

#include "synth/integer_plan.h"

namespace scalar {

// The own rows' blocks whose sums stay in registers.
constexpr unsigned BLOCK_ROWS = 8;

// A row's samples other than 0, in subband order, with their columns.
struct SampleList {
    unsigned count;
    Fix24 sample[SUBBAND_LIMIT];
    const Fix24* column[SUBBAND_LIMIT];
};

// The sums of own rows FIRST to FIRST + COUNT - 1 over the list, written at
// their places among the row's values.
template <unsigned FIRST, unsigned COUNT>
inline void ownRowBlock(const SampleList& list, uint32_t* values) {
    uint32_t sums[COUNT] = {};
    for (unsigned n = 0; n < list.count; ++n) {
        const int64_t sample = list.sample[n];
        const Fix24* column = list.column[n] + FIRST;
#pragma GCC unroll 8
        for (unsigned r = 0; r < COUNT; ++r) sums[r] += planMatrixKept(column[r] * sample);
    }
#pragma GCC unroll 8
    for (unsigned r = 0; r < COUNT; ++r) values[PLAN_OWN_ROW_PLACE(FIRST + r)] = sums[r];
}

// The matrix's loop: every own row's sum of its products with the samples
// other than 0, and the counts.
inline void ownRowSums(const Fix24* samples, const Fix24* columns, uint32_t* values,
                       MatrixCounts* counts) {
    constexpr unsigned STEP = PLAN_SAMPLE_BYTES / sizeof(Fix24);
    SampleList list;
    list.count = 0;
    uint32_t unsure = 0;
    // Every sample is written at the list's end, which moves on only past
    // one other than 0: no branch that the samples decide.
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k * STEP];
        unsure |= (sample != 0) & planIsUnsure(sample);
        list.sample[list.count] = sample;
        list.column[list.count] = columns + k * PLAN_OWN_ROWS;
        list.count += sample != 0;
    }
    static_assert(PLAN_OWN_ROWS == 3 * BLOCK_ROWS + 7);
    ownRowBlock<0, BLOCK_ROWS>(list, values);
    ownRowBlock<BLOCK_ROWS, BLOCK_ROWS>(list, values);
    ownRowBlock<2 * BLOCK_ROWS, BLOCK_ROWS>(list, values);
    ownRowBlock<3 * BLOCK_ROWS, PLAN_OWN_ROWS - 3 * BLOCK_ROWS>(list, values);
    *counts = {list.count, unsure};
}

// The 32 samples of the row at newest, the window's coefficients taken from
// PLAN_SHORT_WINDOW as the plan hands them to its loops.
inline void windowRow(const Fix24* newest, int16_t pcm[ROW_SAMPLES]) {
#pragma GCC unroll 32
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        uint32_t sum = 0;
#pragma GCC unroll 16
        for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
            sum += planWindowKept(int64_t{PLAN_SHORT_WINDOW.d[PLAN_TAP_COEFFICIENT(t, j)]} *
                                  newest[PLAN_TAP_VALUE(t, j)]);
        pcm[j] = planSampleOf(sum);
    }
}

// Which factor is the multiplier changes nothing here: the plan's windows
// by coefficient and by ring are both the one above, and its pair the older
// row's then the newer's.
inline void windowOfRow(const Fix24* newest, const Fix24*, int16_t pcm[ROW_SAMPLES]) {
    windowRow(newest, pcm);
}

inline void windowsOfPair(const Fix24* newest, const Fix24*, int16_t pcm[2 * ROW_SAMPLES]) {
    windowRow(newest + PLAN_ROW_VALUES, pcm);
    windowRow(newest, pcm + ROW_SAMPLES);
}

}  // namespace scalar

// The integer plan's loops, as the scalar set takes them.
struct ScalarLoops {
    static constexpr auto matrixProducts = scalar::ownRowSums;
    static constexpr auto windowByCoefficient = scalar::windowOfRow;
    static constexpr auto windowByRing = scalar::windowOfRow;
    static constexpr auto windowPair = scalar::windowsOfPair;
};
