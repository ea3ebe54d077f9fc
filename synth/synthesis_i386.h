// The 386 set's synthesis (the DOS program, and 32-bit x86): the integer
// plan (synth/integer_plan.h) over inner loops in assembly (matrix_i386.S,
// window_i386.S) whose IMULs end early after the significant bits of the
// multiplier the plan chooses; and each of those loops rendered in C++,
// taking the same steps, so that the whole algorithm runs, and can be
// changed and tested, on any processor before it is carried into the
// assembly.
#pragma once

#include "synth/integer_plan.h"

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

// Own row r's products of one subband or of two, added to the values or
// written.
inline uint32_t i386OwnRowOfOne(const Fix24* column, unsigned r, Fix24 sample) {
    return planMatrixKept(i386Product(column[r], sample));
}

inline uint32_t i386OwnRowOfTwo(const Fix24* columns, unsigned r, Fix24 first, Fix24 second) {
    return i386OwnRowOfOne(columns, r, first) + i386OwnRowOfOne(columns + PLAN_OWN_ROWS, r, second);
}

// matrixProductsI386 in C++. The subbands two at a time, two whose samples
// are both 0 passed over. The first two with a sample other than 0 write the
// values where both have one; where one is 0, the values are cleared and
// added to as by every later two, both subbands' products of a row summed
// before they are added, or one subband's alone where the other's sample is
// 0. Where every sample is 0, every own row's value is 0.
inline void matrixProductsI386Cpp(const Fix24* samples, const Fix24* columns, uint32_t* values,
                                  MatrixCounts* counts) {
    constexpr unsigned STEP = PLAN_SAMPLE_BYTES / sizeof(Fix24);
    MatrixCounts made = {0, 0};
    bool written = false;
    for (unsigned p = 0; p < SUBBAND_LIMIT / 2; ++p, columns += 2 * PLAN_OWN_ROWS) {
        const Fix24 first = samples[2 * p * STEP];
        const Fix24 second = samples[(2 * p + 1) * STEP];
        if ((first | second) == 0) continue;
        if (first != 0 && planIsUnsure(first)) made.unsure = 1;
        if (second != 0 && planIsUnsure(second)) made.unsure = 1;
        made.multiplied += (first != 0) + (second != 0);
        if (!written && first != 0 && second != 0) {
            for (unsigned r = 0; r < PLAN_OWN_ROWS; ++r)
                values[PLAN_OWN_ROW_PLACE(r)] = i386OwnRowOfTwo(columns, r, first, second);
            written = true;
            continue;
        }
        if (!written) {
            for (unsigned r = 0; r < PLAN_OWN_ROWS; ++r) values[PLAN_OWN_ROW_PLACE(r)] = 0;
            written = true;
        }
        for (unsigned r = 0; r < PLAN_OWN_ROWS; ++r) {
            uint32_t& value = values[PLAN_OWN_ROW_PLACE(r)];
            if (first == 0) {
                value += i386OwnRowOfOne(columns + PLAN_OWN_ROWS, r, second);
            } else if (second == 0) {
                value += i386OwnRowOfOne(columns, r, first);
            } else {
                value += i386OwnRowOfTwo(columns, r, first, second);
            }
        }
    }
    if (!written)
        for (unsigned r = 0; r < PLAN_OWN_ROWS; ++r) values[PLAN_OWN_ROW_PLACE(r)] = 0;
    *counts = made;
}

// windowByCoefficientI386 (BY_RING false) and windowByRingI386 (true) in
// C++: for each sample, its 16 taps' products summed, the value of tap t at
// PLAN_TAP_VALUE(t, j) from newest, the multiplier the coefficient or the
// ring value. The assembly makes four samples a pass, or two; each is made
// alone all the same.
template <bool BY_RING>
void i386WindowRowCpp(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]) {
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        uint32_t sum = 0;
        for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
            const Fix24 value = newest[PLAN_TAP_VALUE(t, j)];
            const Fix24 coefficient = window[PLAN_TAP_COEFFICIENT(t, j)];
            sum += planWindowKept(BY_RING ? i386Product(coefficient, value)
                                          : i386Product(value, coefficient));
        }
        pcm[j] = planSampleOf(sum);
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
            const Fix24 coefficient = window[PLAN_TAP_COEFFICIENT(t, j)];
            older += planWindowKept(
                i386Product(newest[PLAN_ROW_VALUES + PLAN_TAP_VALUE(t, j)], coefficient));
            newer += planWindowKept(i386Product(newest[PLAN_TAP_VALUE(t, j)], coefficient));
        }
        pcm[j] = planSampleOf(older);
        pcm[ROW_SAMPLES + j] = planSampleOf(newer);
    }
}
