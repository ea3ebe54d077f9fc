// The polyphase synthesis of the 386 set (the DOS program, and 32-bit x86):
// the same rows, the same ring and the same samples as the portable set, bit
// for bit, with fewer products, and on the 386 with each product's IMUL
// ending early where it can. Here is its plan, in C++, over its inner loops;
// synthesis_i386.cpp runs the plan with the loops in assembly
// (matrix_i386.S, window_i386.S), and below each of those loops is rendered
// in C++ as well, taking the same steps, so that the whole algorithm runs,
// and can be changed and tested, on any processor before it is carried into
// the assembly.
//
// What keeps it exact:
// - Every product is the exact 64-bit product, rounded as fixMul rounds it
//   (the high 40 bits, of which the low 32 are kept); every sum is a 32-bit
//   sum that wraps as the portable set's does, in any order.
// - A subband whose sample is 0 adds exactly 0 to every matrixed value, so
//   only the subbands with a sample other than 0 are multiplied.
// - The matrix's symmetries (synth/matrix_symmetry.h): rows 49 to 63 are
//   copies of rows 47 to 33; rows 17 to 32 are the negations of rows 15 to
//   0, less the count of their products with a fraction, which is the count
//   of samples other than 0 where each of those has one of
//   I386_FRACTION_BITS set; else the negated sum of each (P - 1) >> 24 + 1.
//   Row 16 is all 0; row 48 is all -1.0, whose product with s is -s.
// - The products of the other 31 rows, and the window's, are made by the
//   inner loops, added in another order than the portable set's: the same
//   32-bit sums.
// - The 386 ends IMUL early after the significant bits of its multiplier.
//   Which factor takes that place changes the time, never the product: the
//   sample in the matrixing; in the windowing the window coefficient, or the
//   ring value where every value of the 16 rows the window reads is short.
// - Every window coefficient is a multiple of 2^I386_WINDOW_SHIFT (checked
//   here), so its product is taken with the coefficient divided by that and
//   its bits from I386_PRODUCT_SHIFT on instead of 24: the same bits.
//
// Beside the ring, the set keeps in its record (I386Record) the copy of
// ring[0] to ring[959] after it, so that every tap of a window position
// reads at a fixed distance from one pointer, none wrapping; and which of
// its 16 rows may hold values too large for the ring value to be the
// multiplier.
#pragma once

#include <cstddef>

#include "simd/i386.h"
#include "simd/i386_layout.h"
#include "synth/large_rows.h"
#include "synth/matrix_symmetry.h"
#include "synth/synth.h"

// ---------------------------------------------------------------------------
// What the inner loops read, as simd/i386_layout.h lays it out
// ---------------------------------------------------------------------------

static_assert(sizeof(GranuleSamples) / SUBBAND_LIMIT == I386_SAMPLE_BYTES);
static_assert(I386_ROW_VALUES == ROW_VALUES);
static_assert([] {
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
        if (I386_TAP_VALUE(t, 0) != SYNTH_TAP_OFFSETS[t]) return false;
    return true;
}());
// A sample with one of the bits the assembly tests makes a product with a
// fraction with every coefficient of rows 0 to 15.
static_assert((I386_FRACTION_BITS & ~MATRIX_EVERY_FRACTION_BITS) == 0);

constexpr bool windowIsInMultiplesOfItsShift() {
    for (Fix24 d : SYNTH_WINDOW)
        if (d % (1 << I386_WINDOW_SHIFT) != 0) return false;
    return true;
}
static_assert(windowIsInMultiplesOfItsShift());

// The window's coefficients divided by 2^I386_WINDOW_SHIFT: D * V is that
// times (D / 2^I386_WINDOW_SHIFT) * V, so fixMul's result is the product
// shifted right by I386_PRODUCT_SHIFT, with a multiplier of fewer bits.
struct I386ShortWindow {
    Fix24 d[512];

    constexpr I386ShortWindow() : d() {
        for (unsigned i = 0; i < 512; ++i) d[i] = SYNTH_WINDOW[i] / (1 << I386_WINDOW_SHIFT);
    }
};

inline constexpr I386ShortWindow I386_SHORT_WINDOW;

// The coefficients of the rows with products of their own, subband by
// subband: own row r of subband k at c[k][r].
struct I386MatrixColumns {
    Fix24 c[SUBBAND_LIMIT][I386_OWN_ROWS];

    constexpr I386MatrixColumns() : c() {
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < I386_OWN_ROWS; ++r) {
                const unsigned row = I386_OWN_ROW_PLACE(r);
                c[k][r] = matrixCoefficient(row, k);
            }
    }
};

inline constexpr I386MatrixColumns I386_COLUMNS;

// What the matrix's inner loop tells of a row's samples: how many are other
// than 0, and whether one of those may make a product without a fraction.
struct MatrixCounts {
    uint32_t multiplied;
    uint32_t unsure;
};
static_assert(offsetof(MatrixCounts, multiplied) == I386_COUNTS_MULTIPLIED);
static_assert(offsetof(MatrixCounts, unsure) == I386_COUNTS_UNSURE);

// ---------------------------------------------------------------------------
// The inner loops in assembly, which synthesis_i386.cpp runs on the 386
// ---------------------------------------------------------------------------

// matrix_i386.S and window_i386.S say what each takes and does.
extern "C" {
void matrixProductsI386(const Fix24* samples, const Fix24* columns, uint32_t* values,
                        MatrixCounts* counts);
void windowByCoefficientI386(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]);
void windowByRingI386(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]);
void windowPairI386(const Fix24* newest, const Fix24* window, int16_t pcm[2 * ROW_SAMPLES]);
}

// ---------------------------------------------------------------------------
// The same loops in C++, step for step
// ---------------------------------------------------------------------------

// The exact product, the multiplier named where the assembly's IMUL has it.
inline int64_t i386Product(int32_t multiplicand, int32_t multiplier) {
    return int64_t{multiplicand} * multiplier;
}

// fixMul's bits of a matrix product, and of a window product whose
// coefficient is divided by 2^I386_WINDOW_SHIFT: SHRD's.
inline uint32_t i386MatrixKept(int64_t p) { return static_cast<uint32_t>(p >> 24); }
inline uint32_t i386WindowKept(int64_t p) { return static_cast<uint32_t>(p >> I386_PRODUCT_SHIFT); }

// Own row r's products of one subband or of two, added to the values or
// written.
inline uint32_t i386OwnRowOfOne(const Fix24* column, unsigned r, Fix24 sample) {
    return i386MatrixKept(i386Product(column[r], sample));
}

inline uint32_t i386OwnRowOfTwo(const Fix24* columns, unsigned r, Fix24 first, Fix24 second) {
    return i386OwnRowOfOne(columns, r, first) + i386OwnRowOfOne(columns + I386_OWN_ROWS, r, second);
}

// A sample other than 0 without any of I386_FRACTION_BITS.
inline bool i386IsUnsure(Fix24 sample) {
    return (static_cast<uint32_t>(sample) & I386_FRACTION_BITS) == 0;
}

// matrixProductsI386 in C++. The subbands two at a time, two whose samples
// are both 0 passed over. The first two with a sample other than 0 write the
// values where both have one; where one is 0, the values are cleared and
// added to as by every later two, both subbands' products of a row summed
// before they are added, or one subband's alone where the other's sample is
// 0. Where every sample is 0, every own row's value is 0.
inline void matrixProductsI386Cpp(const Fix24* samples, const Fix24* columns, uint32_t* values,
                                  MatrixCounts* counts) {
    constexpr unsigned STEP = I386_SAMPLE_BYTES / sizeof(Fix24);
    MatrixCounts made = {0, 0};
    bool written = false;
    for (unsigned p = 0; p < SUBBAND_LIMIT / 2; ++p, columns += 2 * I386_OWN_ROWS) {
        const Fix24 first = samples[2 * p * STEP];
        const Fix24 second = samples[(2 * p + 1) * STEP];
        if ((first | second) == 0) continue;
        if (first != 0 && i386IsUnsure(first)) made.unsure = 1;
        if (second != 0 && i386IsUnsure(second)) made.unsure = 1;
        made.multiplied += (first != 0) + (second != 0);
        if (!written && first != 0 && second != 0) {
            for (unsigned r = 0; r < I386_OWN_ROWS; ++r)
                values[I386_OWN_ROW_PLACE(r)] = i386OwnRowOfTwo(columns, r, first, second);
            written = true;
            continue;
        }
        if (!written) {
            for (unsigned r = 0; r < I386_OWN_ROWS; ++r) values[I386_OWN_ROW_PLACE(r)] = 0;
            written = true;
        }
        for (unsigned r = 0; r < I386_OWN_ROWS; ++r) {
            uint32_t& value = values[I386_OWN_ROW_PLACE(r)];
            if (first == 0) {
                value += i386OwnRowOfOne(columns + I386_OWN_ROWS, r, second);
            } else if (second == 0) {
                value += i386OwnRowOfOne(columns, r, first);
            } else {
                value += i386OwnRowOfTwo(columns, r, first, second);
            }
        }
    }
    if (!written)
        for (unsigned r = 0; r < I386_OWN_ROWS; ++r) values[I386_OWN_ROW_PLACE(r)] = 0;
    *counts = made;
}

// A windowed sum made a sample: floor(sum / 512), or -32768 or 32767 by its
// sign where it lies outside [-I386_SUM_LIMIT, I386_SUM_LIMIT).
inline int16_t i386SampleOf(uint32_t sum) {
    const int32_t signedSum = static_cast<int32_t>(sum);
    if (sum + I386_SUM_LIMIT >= 2u * I386_SUM_LIMIT)
        return static_cast<int16_t>((signedSum >> 31) ^ 0x7fff);
    return static_cast<int16_t>(signedSum >> I386_SAMPLE_SHIFT);
}

// windowByCoefficientI386 (BY_RING false) and windowByRingI386 (true) in
// C++: for each sample, its 16 taps' products summed, the value of tap t at
// I386_TAP_VALUE(t, j) from newest, the multiplier the coefficient or the
// ring value. The assembly makes four samples a pass, or two; each is made
// alone all the same.
template <bool BY_RING>
void i386WindowRowCpp(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]) {
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        uint32_t sum = 0;
        for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
            const Fix24 value = newest[I386_TAP_VALUE(t, j)];
            const Fix24 coefficient = window[I386_TAP_COEFFICIENT(t, j)];
            sum += i386WindowKept(BY_RING ? i386Product(coefficient, value)
                                          : i386Product(value, coefficient));
        }
        pcm[j] = i386SampleOf(sum);
    }
}

inline void windowByCoefficientI386Cpp(const Fix24* newest, const Fix24* window,
                                       int16_t pcm[ROW_SAMPLES]) {
    i386WindowRowCpp<false>(newest, window, pcm);
}

inline void windowByRingI386Cpp(const Fix24* newest, const Fix24* window,
                                int16_t pcm[ROW_SAMPLES]) {
    i386WindowRowCpp<true>(newest, window, pcm);
}

// windowPairI386 in C++: the samples of the older row (at newest + 64, into
// pcm[0] to pcm[31]) and of the newest (into pcm[32] to pcm[63]) together,
// each coefficient the multiplier of both rows' products.
inline void windowPairI386Cpp(const Fix24* newest, const Fix24* window,
                              int16_t pcm[2 * ROW_SAMPLES]) {
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        uint32_t older = 0;
        uint32_t newer = 0;
        for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
            const Fix24 coefficient = window[I386_TAP_COEFFICIENT(t, j)];
            older += i386WindowKept(
                i386Product(newest[I386_ROW_VALUES + I386_TAP_VALUE(t, j)], coefficient));
            newer += i386WindowKept(i386Product(newest[I386_TAP_VALUE(t, j)], coefficient));
        }
        pcm[j] = i386SampleOf(older);
        pcm[ROW_SAMPLES + j] = i386SampleOf(newer);
    }
}

// The inner loops as the plan takes them: these in C++; synthesis_i386.cpp
// has the assembly's.
struct I386CppLoops {
    static constexpr auto matrixProducts = matrixProductsI386Cpp;
    static constexpr auto windowByCoefficient = windowByCoefficientI386Cpp;
    static constexpr auto windowByRing = windowByRingI386Cpp;
    static constexpr auto windowPair = windowPairI386Cpp;
};

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

// Where every value of the rows a window reads has at most this many
// significant bits, the ring value takes the multiplier's place: the window
// coefficients divided by 256 have about 10 on average.
constexpr uint8_t I386_SHORT_RING_BITS = 10;

// Every ring value a row of samples within this makes is short: at most 12
// products of at most the sample each (no coefficient passes 1.0), less as
// much again for their rounding, stays below 2^I386_SHORT_RING_BITS. It is a
// power of two, so that s + I386_SHORT_SAMPLES of every sample from
// -I386_SHORT_SAMPLES to I386_SHORT_SAMPLES - 1 is below twice it, and so
// their OR.
constexpr uint32_t I386_SHORT_SAMPLES = 64;
static_assert(12 * (I386_SHORT_SAMPLES + 1) < (1u << I386_SHORT_RING_BITS));
static_assert((I386_SHORT_SAMPLES & (I386_SHORT_SAMPLES - 1)) == 0);

// The OR of every |v| among values, less one for the negative ones: below
// 2^b exactly when every value has at most b significant bits.
inline uint32_t i386Magnitudes(const Fix24* values, unsigned count) {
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
// I386_SHORT_RING_BITS significant bits.
struct I386Record {
    Fix24 ringCopy[SYNTH_RING_TAIL];
    LargeRows large;
};
static_assert(offsetof(I386Record, ringCopy) == 0, "the copy follows the ring");

// The record made from the ring as it stands.
[[gnu::noinline]] inline void makeRecordI386(SynthesisState& state) {
    I386Record& record = setRecord<I386Record>(state);
    ia32::copyWords(record.ringCopy, state.ring, SYNTH_RING_TAIL);
    record.large.measure([&](unsigned r) {
        return i386Magnitudes(state.ring + r * ROW_VALUES, ROW_VALUES) >=
               (1u << I386_SHORT_RING_BITS);
    });
    recordMade<I386Record>(state);
}

// For rows 0 to 15, the sum of (P - 1) >> 24 + 1 over the products P of the
// row's samples: what row 32 - i is the negation of, where not every product
// has a fraction. Rare, and kept out of line.
[[gnu::noinline]] inline void belowSumsI386(const GranuleSamples& samples, unsigned row,
                                            uint32_t below[16]) {
    for (unsigned i = 0; i < 16; ++i) below[i] = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k][row];
        if (sample == 0) continue;
        for (unsigned i = 0; i < 16; ++i)
            below[i] += ia32::kept(ia32::product(I386_COLUMNS.c[k][i], sample) - 1) + 1;
    }
}

// The row's 64 matrixed values at the state's offset, in the ring; whether
// a sample of the row is not short, so that the row may be large. The 31
// rows 0 to 15 and 33 to 47 have products of their own, the inner loop's;
// rows 17 to 32 and 49 to 63 follow from them.
template <class Loops>
bool matrixRowI386(SynthesisState& state, const GranuleSamples& samples, unsigned row) {
    // Row 48: the sum of -s. Whether every sample is short.
    uint32_t row48 = 0;
    uint32_t shortness = 0;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const uint32_t sample = static_cast<uint32_t>(samples[sb][row]);
        row48 -= sample;
        shortness |= sample + I386_SHORT_SAMPLES;
    }
    uint32_t* const v = reinterpret_cast<uint32_t*>(state.ring + state.offset);
    v[48] = row48;
    MatrixCounts counts;
    Loops::matrixProducts(&samples[0][row], I386_COLUMNS.c[0], v, &counts);
    // Row 16 + j is the sum of floor(-P / 2^24) over the products P of row
    // 16 - j: the negated row less the count of products with a fraction, or
    // where a product may have none, less one for each (P - 1) >> 24 below
    // P >> 24.
    if (!counts.unsure) {
        for (unsigned i = 0; i < 16; ++i) v[32 - i] = 0u - v[i] - counts.multiplied;
    } else {
        uint32_t below[16];
        belowSumsI386(samples, row, below);
        for (unsigned i = 0; i < 16; ++i) v[32 - i] = 0u - below[i];
    }
    v[16] = 0;
    for (unsigned i = 33; i < 48; ++i) v[96 - i] = v[i];
    return shortness >= 2 * I386_SHORT_SAMPLES;
}

// The row matrixed at the state's offset, in the ring (and its copy).
// Where copied is false, the row is left out of the copy after the ring, for
// a row before it to be windowed still: see synthesizeGranuleI386With.
template <class Loops>
void makeRowI386(SynthesisState& state, const GranuleSamples& samples, unsigned row, bool copied) {
    I386Record& record = setRecord<I386Record>(state);
    const bool isLarge = matrixRowI386<Loops>(state, samples, row);
    const unsigned offset = state.offset;
    if (copied && offset < SYNTH_RING_TAIL)
        ia32::copyWords(record.ringCopy + offset, state.ring + offset, ROW_VALUES);
    record.large.mark(offset, isLarge);
}

// The samples of the row at newest, whose window reads large rows or not.
template <class Loops>
void windowAtI386(const Fix24* newest, bool readsLargeRows, int16_t pcm[ROW_SAMPLES]) {
    if (readsLargeRows) {
        Loops::windowByCoefficient(newest, I386_SHORT_WINDOW.d, pcm);
    } else {
        Loops::windowByRing(newest, I386_SHORT_WINDOW.d, pcm);
    }
}

// The next row made and windowed on its own.
template <class Loops>
void synthesizeRowI386(SynthesisState& state, const GranuleSamples& samples, unsigned row,
                       int16_t pcm[ROW_SAMPLES]) {
    state.offset = offsetOfNextRow(state.offset);
    makeRowI386<Loops>(state, samples, row, true);
    windowAtI386<Loops>(ringThenArea(state) + state.offset,
                        setRecord<I386Record>(state).large.any(), pcm);
}

// The row before a newer row at an offset up to this one can still be
// windowed once the newer row is made: its window reads from offset + 64 on
// to offset + 64 + 1023, within the ring and its copy, and the newer row's
// place in the copy (offset + 1024) holds the older row's oldest values until
// the newer row is copied there.
constexpr unsigned I386_LAST_PAIRED_OFFSET = SYNTH_RING_TAIL - ROW_VALUES;

// The granule's rows 0 and 1 made first and windowed together where they
// can be, both rows' windows with the coefficient as the multiplier; row 2
// made and windowed on its own. The same rows, ring and samples as each row
// made and windowed in turn.
template <class Loops>
void synthesizeGranuleI386With(SynthesisState& state, const GranuleSamples& samples,
                               int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<I386Record>(state)) makeRecordI386(state);
    const LargeRows& large = setRecord<I386Record>(state).large;
    const unsigned newer = offsetOfNextRow(offsetOfNextRow(state.offset));
    if (newer <= I386_LAST_PAIRED_OFFSET) {
        state.offset = offsetOfNextRow(state.offset);
        makeRowI386<Loops>(state, samples, 0, true);
        const bool olderReadsLargeRows = large.any();
        state.offset = static_cast<uint16_t>(newer);
        makeRowI386<Loops>(state, samples, 1, false);
        const Fix24* const row1 = ringThenArea(state) + newer;
        const bool newerReadsLargeRows = large.any();
        if (olderReadsLargeRows && newerReadsLargeRows) {
            Loops::windowPair(row1, I386_SHORT_WINDOW.d, pcm);
        } else {
            windowAtI386<Loops>(row1 + ROW_VALUES, olderReadsLargeRows, pcm);
            windowAtI386<Loops>(row1, newerReadsLargeRows, pcm + ROW_SAMPLES);
        }
        ia32::copyWords(setRecord<I386Record>(state).ringCopy + newer, row1, ROW_VALUES);
    } else {
        synthesizeRowI386<Loops>(state, samples, 0, pcm);
        synthesizeRowI386<Loops>(state, samples, 1, pcm + ROW_SAMPLES);
    }
    synthesizeRowI386<Loops>(state, samples, 2, pcm + 2 * ROW_SAMPLES);
}
