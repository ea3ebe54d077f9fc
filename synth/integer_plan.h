// The integer plan of the synthesis: the same rows, the same ring and the
// same samples as the portable set, bit for bit, with fewer products, all
// of them integer products. It is the 386 set's synthesis (synthesis_i386.*,
// its inner loops in assembly) and the scalar set's where it has no doubles
// (synthesis_scalar.*, its inner loops in C++); the plan itself, over the
// inner loops a set hands it (Loops), is here, once for both.
//
// What keeps it exact:
// - Every product is the exact 64-bit product, rounded as fixMul rounds it
//   (the high 40 bits, of which the low 32 are kept); every sum is a 32-bit
//   sum that wraps as the portable set's does, in any order.
// - A subband whose sample is 0 adds exactly 0 to every matrixed value, so
//   only the subbands with a sample other than 0 are multiplied.
// - The matrix's symmetries (synth/matrix_symmetry.h) give rows 16 to 32
//   and 48 to 63 from rows 0 to 15 and 33 to 47, the rows 17 to 32 by the
//   count of samples other than 0 where each of those has one of
//   PLAN_FRACTION_BITS set, else by the negated sum of each (P - 1) >> 24 + 1.
// - The products of the other 31 rows, and the window's, are made by the
//   inner loops, added in another order than the portable set's: the same
//   32-bit sums.
// - Every window coefficient is a multiple of 2^PLAN_WINDOW_SHIFT (checked
//   here), so its product is taken with the coefficient divided by that and
//   its bits from PLAN_PRODUCT_SHIFT on instead of 24: the same bits.
// - The plan tells the window's loops which factor may be the multiplier: the
//   window coefficient, or the ring value where every value of the 16 rows
//   the window reads is short. That changes the time on a processor whose
//   multiply ends early after the multiplier's significant bits (the 386),
//   never the product.
//
// The loops (Loops::matrixProducts, windowByCoefficient, windowByRing,
// windowPair) take what integer_plan_layout.h lays out and give what the 386
// set's assembly gives (synth/matrix_i386.S and synth/window_i386.S say
// what each takes and does).
//
// Beside the ring, the plan keeps in its record (PlanRecord) the copy of
// ring[0] to ring[959] after it, so that every tap of a window position
// reads at a fixed distance from one pointer, none wrapping; and which of
// its 16 rows may hold values too large for the ring value to be the
// multiplier.
#pragma once

#include <cstddef>

#include "simd/i386.h"
#include "synth/integer_plan_layout.h"
#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"
#include "synth/synth.h"

// ---------------------------------------------------------------------------
// What the inner loops read, as integer_plan_layout.h lays it out
// ---------------------------------------------------------------------------

static_assert(sizeof(GranuleSamples) / SUBBAND_LIMIT == PLAN_SAMPLE_BYTES);
static_assert(PLAN_ROW_VALUES == ROW_VALUES);
static_assert([] {
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
        if (PLAN_TAP_VALUE(t, 0) != SYNTH_TAP_OFFSETS[t]) return false;
    return true;
}());
// A sample with one of the bits the inner loop tests makes a product with a
// fraction with every coefficient of rows 0 to 15.
static_assert((PLAN_FRACTION_BITS & ~MATRIX_EVERY_FRACTION_BITS) == 0);

constexpr bool windowIsInMultiplesOfItsShift() {
    for (Fix24 d : SYNTH_WINDOW)
        if (d % (1 << PLAN_WINDOW_SHIFT) != 0) return false;
    return true;
}
static_assert(windowIsInMultiplesOfItsShift());

// The window's coefficients divided by 2^PLAN_WINDOW_SHIFT: D * V is that
// times (D / 2^PLAN_WINDOW_SHIFT) * V, so fixMul's result is the product
// shifted right by PLAN_PRODUCT_SHIFT, with a multiplier of fewer bits.
struct PlanShortWindow {
    Fix24 d[512];

    constexpr PlanShortWindow() : d() {
        for (unsigned i = 0; i < 512; ++i) d[i] = SYNTH_WINDOW[i] / (1 << PLAN_WINDOW_SHIFT);
    }
};

inline constexpr PlanShortWindow PLAN_SHORT_WINDOW;

// The coefficients of the rows with products of their own, subband by
// subband: own row r of subband k at c[k][r].
struct PlanMatrixColumns {
    Fix24 c[SUBBAND_LIMIT][PLAN_OWN_ROWS];

    constexpr PlanMatrixColumns() : c() {
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < PLAN_OWN_ROWS; ++r) {
                const unsigned row = PLAN_OWN_ROW_PLACE(r);
                c[k][r] = matrixCoefficient(row, k);
            }
    }
};

inline constexpr PlanMatrixColumns PLAN_COLUMNS;

// What the matrix's inner loop tells of a row's samples: how many are other
// than 0, and whether one of those may make a product without a fraction.
struct MatrixCounts {
    uint32_t multiplied;
    uint32_t unsure;
};
static_assert(offsetof(MatrixCounts, multiplied) == PLAN_COUNTS_MULTIPLIED);
static_assert(offsetof(MatrixCounts, unsure) == PLAN_COUNTS_UNSURE);

// ---------------------------------------------------------------------------
// What the inner loops give
// ---------------------------------------------------------------------------

// fixMul's bits of a matrix product, and of a window product whose
// coefficient is divided by 2^PLAN_WINDOW_SHIFT: SHRD's.
inline uint32_t planMatrixKept(int64_t p) { return static_cast<uint32_t>(p >> 24); }
inline uint32_t planWindowKept(int64_t p) { return static_cast<uint32_t>(p >> PLAN_PRODUCT_SHIFT); }

// A sample other than 0 without any of PLAN_FRACTION_BITS.
inline bool planIsUnsure(Fix24 sample) {
    return (static_cast<uint32_t>(sample) & PLAN_FRACTION_BITS) == 0;
}

// A windowed sum made a sample: floor(sum / 512), or -32768 or 32767 by its
// sign where it lies outside [-PLAN_SUM_LIMIT, PLAN_SUM_LIMIT).
inline int16_t planSampleOf(uint32_t sum) {
    const int32_t signedSum = static_cast<int32_t>(sum);
    if (sum + PLAN_SUM_LIMIT >= 2u * PLAN_SUM_LIMIT)
        return static_cast<int16_t>((signedSum >> 31) ^ 0x7fff);
    return static_cast<int16_t>(signedSum >> PLAN_SAMPLE_SHIFT);
}

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

// Where every value of the rows a window reads has at most this many
// significant bits, the ring value takes the multiplier's place: the window
// coefficients divided by 256 have about 10 on average.
constexpr uint8_t PLAN_SHORT_RING_BITS = 10;

// Every ring value a row of samples within this makes is short: at most 12
// products of at most the sample each (no coefficient passes 1.0), less as
// much again for their rounding, stays below 2^PLAN_SHORT_RING_BITS. It is a
// power of two, so that s + PLAN_SHORT_SAMPLES of every sample from
// -PLAN_SHORT_SAMPLES to PLAN_SHORT_SAMPLES - 1 is below twice it, and so
// their OR.
constexpr uint32_t PLAN_SHORT_SAMPLES = 64;
static_assert(12 * (PLAN_SHORT_SAMPLES + 1) < (1u << PLAN_SHORT_RING_BITS));
static_assert((PLAN_SHORT_SAMPLES & (PLAN_SHORT_SAMPLES - 1)) == 0);

// The OR of every |v| among values, less one for the negative ones: below
// 2^b exactly when every value has at most b significant bits.
inline uint32_t planMagnitudes(const Fix24* values, unsigned count) {
    uint32_t any = 0;
    // Once a run, so kept short: four values a pass, not the whole row
    // unrolled.
#pragma GCC unroll 4
    for (unsigned i = 0; i < count; ++i)
        any |= static_cast<uint32_t>(values[i]) ^ static_cast<uint32_t>(values[i] >> 31);
    return any;
}

// What the plan keeps in the state's area: the copy of the ring's first
// values after it, and which rows hold values of more than
// PLAN_SHORT_RING_BITS significant bits.
struct PlanRecord {
    Fix24 ringCopy[SYNTH_RING_TAIL];
    LargeRows large;
};
static_assert(offsetof(PlanRecord, ringCopy) == 0, "the copy follows the ring");

// The record made from the ring as it stands.
[[gnu::noinline]] inline void makePlanRecord(SynthesisState& state) {
    PlanRecord& record = setRecord<PlanRecord>(state);
    ia32::copyWords(record.ringCopy, state.ring, SYNTH_RING_TAIL);
    record.large.measure([&](unsigned r) {
        return planMagnitudes(state.ring + r * ROW_VALUES, ROW_VALUES) >=
               (1u << PLAN_SHORT_RING_BITS);
    });
    recordMade<PlanRecord>(state);
}

// For rows 0 to 15, the sum of (P - 1) >> 24 + 1 over the products P of the
// row's samples: what row 32 - i is the negation of, where not every product
// has a fraction. Rare, and kept out of line.
[[gnu::noinline]] inline void planBelowSums(const GranuleSamples& samples, unsigned row,
                                            uint32_t below[16]) {
    for (unsigned i = 0; i < 16; ++i) below[i] = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k][row];
        if (sample == 0) continue;
        for (unsigned i = 0; i < 16; ++i)
            below[i] += ia32::kept(ia32::product(PLAN_COLUMNS.c[k][i], sample) - 1) + 1;
    }
}

// The row's 64 matrixed values at the state's offset, in the ring; whether
// a sample of the row is not short, so that the row may be large. The 31
// rows 0 to 15 and 33 to 47 have products of their own, the inner loop's;
// rows 17 to 32 and 49 to 63 follow from them.
template <class Loops>
bool planMatrixRow(SynthesisState& state, const GranuleSamples& samples, unsigned row) {
    // Row 48: the sum of -s. Whether every sample is short.
    uint32_t row48 = 0;
    uint32_t shortness = 0;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const uint32_t sample = static_cast<uint32_t>(samples[sb][row]);
        row48 -= sample;
        shortness |= sample + PLAN_SHORT_SAMPLES;
    }
    uint32_t* const v = reinterpret_cast<uint32_t*>(state.ring + state.offset);
    v[48] = row48;
    MatrixCounts counts;
    Loops::matrixProducts(&samples[0][row], PLAN_COLUMNS.c[0], v, &counts);
    // Row 16 + j is the sum of floor(-P / 2^24) over the products P of row
    // 16 - j: the negated row less the count of products with a fraction, or
    // where a product may have none, less one for each (P - 1) >> 24 below
    // P >> 24.
    if (!counts.unsure) {
        negatedRows<0>(v, counts.multiplied);
    } else {
        uint32_t below[16];
        planBelowSums(samples, row, below);
        for (unsigned i = 0; i < 16; ++i) v[32 - i] = 0u - below[i];
    }
    mirroredRows(v);
    return shortness >= 2 * PLAN_SHORT_SAMPLES;
}

// The row matrixed at the state's offset, in the ring (and its copy).
// Where copied is false, the row is left out of the copy after the ring, for
// a row before it to be windowed still: see synthesizeGranuleByPlan.
template <class Loops>
void planMakeRow(SynthesisState& state, const GranuleSamples& samples, unsigned row, bool copied) {
    PlanRecord& record = setRecord<PlanRecord>(state);
    const bool isLarge = planMatrixRow<Loops>(state, samples, row);
    const unsigned offset = state.offset;
    if (copied && offset < SYNTH_RING_TAIL)
        ia32::copyWords(record.ringCopy + offset, state.ring + offset, ROW_VALUES);
    record.large.mark(offset, isLarge);
}

// The samples of the row at newest, whose window reads large rows or not.
template <class Loops>
void planWindowRow(const Fix24* newest, bool readsLargeRows, int16_t pcm[ROW_SAMPLES]) {
    if (readsLargeRows) {
        Loops::windowByCoefficient(newest, PLAN_SHORT_WINDOW.d, pcm);
    } else {
        Loops::windowByRing(newest, PLAN_SHORT_WINDOW.d, pcm);
    }
}

// The next row made and windowed on its own.
template <class Loops>
void planSynthesizeRow(SynthesisState& state, const GranuleSamples& samples, unsigned row,
                       int16_t pcm[ROW_SAMPLES]) {
    state.offset = offsetOfNextRow(state.offset);
    planMakeRow<Loops>(state, samples, row, true);
    planWindowRow<Loops>(ringThenArea(state) + state.offset,
                         setRecord<PlanRecord>(state).large.any(), pcm);
}

// The row before a newer row at an offset up to this one can still be
// windowed once the newer row is made: its window reads from offset + 64 on
// to offset + 64 + 1023, within the ring and its copy, and the newer row's
// place in the copy (offset + 1024) holds the older row's oldest values until
// the newer row is copied there.
constexpr unsigned PLAN_LAST_PAIRED_OFFSET = SYNTH_RING_TAIL - ROW_VALUES;

// The granule's rows 0 and 1 made first and windowed together where they
// can be, both rows' windows with the coefficient as the multiplier; row 2
// made and windowed on its own. The same rows, ring and samples as each row
// made and windowed in turn.
template <class Loops>
void synthesizeGranuleByPlan(SynthesisState& state, const GranuleSamples& samples,
                             int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<PlanRecord>(state)) makePlanRecord(state);
    const LargeRows& large = setRecord<PlanRecord>(state).large;
    const unsigned newer = offsetOfNextRow(offsetOfNextRow(state.offset));
    if (newer <= PLAN_LAST_PAIRED_OFFSET) {
        state.offset = offsetOfNextRow(state.offset);
        planMakeRow<Loops>(state, samples, 0, true);
        const bool olderReadsLargeRows = large.any();
        state.offset = static_cast<uint16_t>(newer);
        planMakeRow<Loops>(state, samples, 1, false);
        const Fix24* const row1 = ringThenArea(state) + newer;
        const bool newerReadsLargeRows = large.any();
        if (olderReadsLargeRows && newerReadsLargeRows) {
            Loops::windowPair(row1, PLAN_SHORT_WINDOW.d, pcm);
        } else {
            planWindowRow<Loops>(row1 + ROW_VALUES, olderReadsLargeRows, pcm);
            planWindowRow<Loops>(row1, newerReadsLargeRows, pcm + ROW_SAMPLES);
        }
        ia32::copyWords(setRecord<PlanRecord>(state).ringCopy + newer, row1, ROW_VALUES);
    } else {
        planSynthesizeRow<Loops>(state, samples, 0, pcm);
        planSynthesizeRow<Loops>(state, samples, 1, pcm + ROW_SAMPLES);
    }
    planSynthesizeRow<Loops>(state, samples, 2, pcm + 2 * ROW_SAMPLES);
}
