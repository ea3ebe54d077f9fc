// The synthesis tables: the matrix against its cosines, the window against
// its telling values and its symmetry.
#include <gtest/gtest.h>

#include <cmath>

#include "synth/synth.h"

namespace {

Fix24 matrix(unsigned i, unsigned k) { return SYNTH_MATRIX[i * SUBBAND_LIMIT + k]; }

TEST(SynthMatrix, TellingRows) {
    // Row 0 is cos(pi/4) with the signs + - - + three times over.
    constexpr int SIGNS[SUBBAND_LIMIT] = {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(matrix(0, k), SIGNS[k] * 11863283);
        EXPECT_EQ(matrix(16, k), 0);
        EXPECT_EQ(matrix(48, k), -FIX24_ONE);
    }
}

// The faster kernels compute rows 0 to 15 and 32 to 47 and take the others
// from these: row 16 + j is the negation of row 16 - j, row 48 + j equals row
// 48 - j (for j = 1 to 15).
TEST(SynthMatrix, RowsMirrorAboutRows16And48) {
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        for (unsigned j = 1; j < 16; ++j) {
            EXPECT_EQ(matrix(16 + j, k), -matrix(16 - j, k))
                << "row " << 16 + j << ", column " << k;
            EXPECT_EQ(matrix(48 + j, k), matrix(48 - j, k)) << "row " << 48 + j << ", column " << k;
        }
    }
}

TEST(SynthMatrix, EveryEntryIsTheRoundedCosine) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (unsigned i = 0; i < SYNTH_MATRIX_ROWS; ++i) {
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            SCOPED_TRACE(testing::Message() << "row " << i << ", column " << k);
            const long double exact = std::cos((16 + i) * (2 * k + 1) * pi / 64) * 16777216.0L;
            EXPECT_LE(std::fabs(matrix(i, k) - exact), 0.5L);
        }
    }
}

struct WindowCase {
    unsigned index;
    Fix24 value;
};

constexpr WindowCase TELLING_WINDOW_VALUES[] = {
    {0, 0},    {1, -256}, {2, -256},   {3, -256},     {4, -256},       {5, -256},
    {6, -256}, {7, -512}, {64, 54528}, {128, 521472}, {256, 19209728}, {511, 256},
};

TEST(SynthWindow, TellingValues) {
    for (const WindowCase& w : TELLING_WINDOW_VALUES) {
        SCOPED_TRACE(w.index);
        EXPECT_EQ(SYNTH_WINDOW[w.index], w.value);
    }
}

TEST(SynthWindow, IsOddAboutItsMiddleExceptAt64And128And192) {
    for (unsigned i = 1; i < 256; ++i) {
        SCOPED_TRACE(i);
        const bool even = i == 64 || i == 128 || i == 192;
        EXPECT_EQ(SYNTH_WINDOW[512 - i], even ? SYNTH_WINDOW[i] : -SYNTH_WINDOW[i]);
    }
}

TEST(SynthWindow, EveryEntryIsAMultipleOf256) {
    for (unsigned i = 0; i < 512; ++i) EXPECT_EQ(SYNTH_WINDOW[i] % 256, 0) << "D[" << i << "]";
}

}  // namespace
