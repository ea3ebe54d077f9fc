// The symmetries of the matrix by which the faster synthesis sets make about
// half the values of a row from the other half, and the facts about its
// coefficients that keep those values exactly the portable set's. The table
// is checked for each of them wherever this is included.
//
// - Row 48 + j equals row 48 - j (j = 1 to 15), so its value is a copy.
// - Row 16 + j is the negation of row 16 - j (j = 1 to 16: row 32 of row 0
//   too). fixMul keeps floor(P / 2^24) of a product P, and
//   floor(-P / 2^24) = -floor((P - 1) / 2^24) - 1, which is
//   -floor(P / 2^24) - 1 where P has a fraction (is no multiple of 2^24) and
//   -floor(P / 2^24) where it has none. So the value of row 16 + j is the
//   negated value of row 16 - j less the count of that row's products with a
//   fraction, the products of the same samples.
// - Row 16 is all 0; row 48 is all -1.0, whose product with s is -s exactly.
// - A product N * s has a fraction exactly when the powers of two in N and s
//   (their trailing zero bits) add up to less than 24. No coefficient of rows
//   0 to 15 is 0, and none has more than MATRIX_MOST_TWOS trailing zero bits,
//   so a sample with one of MATRIX_EVERY_FRACTION_BITS set makes a product
//   with a fraction with each of them: where every sample of a row is 0 or
//   such a sample, the count of every row 16 - j is the count of samples
//   other than 0.
#pragma once

#include "synth/synth.h"

constexpr Fix24 matrixCoefficient(unsigned row, unsigned k) {
    return SYNTH_MATRIX[row * SUBBAND_LIMIT + k];
}

// The power of two in a value other than 0.
constexpr unsigned trailingZeroBits(Fix24 value) {
    unsigned count = 0;
    for (uint32_t bits = static_cast<uint32_t>(value); (bits & 1u) == 0; bits >>= 1) ++count;
    return count;
}

constexpr bool matrixHasItsSymmetries() {
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        if (matrixCoefficient(16, k) != 0 || matrixCoefficient(48, k) != -FIX24_ONE) return false;
        for (unsigned j = 1; j <= 16; ++j)
            if (matrixCoefficient(16 + j, k) != -matrixCoefficient(16 - j, k)) return false;
        for (unsigned j = 1; j < 16; ++j)
            if (matrixCoefficient(48 + j, k) != matrixCoefficient(48 - j, k)) return false;
    }
    return true;
}
static_assert(matrixHasItsSymmetries());

constexpr bool noZeroInRows0To15() {
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            if (matrixCoefficient(i, k) == 0) return false;
    return true;
}
static_assert(noZeroInRows0To15());

// The most trailing zero bits of a coefficient of rows 0 to 15.
constexpr unsigned MATRIX_MOST_TWOS = [] {
    unsigned most = 0;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            if (trailingZeroBits(matrixCoefficient(i, k)) > most)
                most = trailingZeroBits(matrixCoefficient(i, k));
    return most;
}();

constexpr uint32_t MATRIX_EVERY_FRACTION_BITS = (1u << (24 - MATRIX_MOST_TWOS)) - 1u;
static_assert(MATRIX_EVERY_FRACTION_BITS != 0);

// In a row's 64 values v, where rows FIRST to 15 are made: row 32 - i of
// each, the negated row i less `fractions`, the count of row i's products
// with a fraction, where that count is the same in each of them.
template <unsigned FIRST, class Value>
void negatedRows(Value* v, Value fractions) {
    for (unsigned i = FIRST; i < 16; ++i) v[32 - i] = Value{} - v[i] - fractions;
}

// In a row's 64 values v, where rows 33 to 47 are made: row 16, and rows 49
// to 63 as the copies of rows 47 down to 33.
template <class Value>
void mirroredRows(Value* v) {
    v[16] = Value{};
    for (unsigned i = 33; i < 48; ++i) v[96 - i] = v[i];
}
