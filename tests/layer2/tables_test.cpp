#include <gtest/gtest.h>

#include <cmath>

#include "layer2/layer2.h"

namespace {

// --- Allocation table --------------------------------------------------------

struct QuantizerCase {
    unsigned allocation;
    uint16_t levels, bits, codesPerTriplet, quantClass;
};

// The quantizer each allocation value selects; 8 to 15 only in subbands 0 and 1.
constexpr QuantizerCase QUANTIZERS[] = {
    {1, 3, 5, 1, 0},       {2, 5, 7, 1, 1},        {3, 9, 10, 1, 3},       {4, 15, 4, 3, 4},
    {5, 31, 5, 3, 5},      {6, 63, 6, 3, 6},       {7, 127, 7, 3, 7},      {8, 255, 8, 3, 8},
    {9, 511, 9, 3, 9},     {10, 1023, 10, 3, 10},  {11, 2047, 11, 3, 11},  {12, 4095, 12, 3, 12},
    {13, 8191, 13, 3, 13}, {14, 16383, 14, 3, 14}, {15, 32767, 15, 3, 15},
};

void expectEntry(const AllocEntry& e, uint16_t levels, uint16_t bits, uint16_t codesPerTriplet,
                 uint16_t quantClass) {
    EXPECT_EQ(e.levels, levels);
    EXPECT_EQ(e.bits, bits);
    EXPECT_EQ(e.codesPerTriplet, codesPerTriplet);
    EXPECT_EQ(e.quantClass, quantClass);
}

TEST(AllocTable, EntryZeroCarriesTheAllocationWidth) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        SCOPED_TRACE(sb);
        expectEntry(ALLOC_TABLE[sb][0], 0, sb < 2 ? 4 : 3, 0, 0);
    }
}

TEST(AllocTable, EveryReachableEntrySelectsItsQuantizer) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        for (const QuantizerCase& q : QUANTIZERS) {
            SCOPED_TRACE(testing::Message() << "subband " << sb << ", allocation " << q.allocation);
            const AllocEntry& e = ALLOC_TABLE[sb][q.allocation];
            if (sb >= 2 && q.allocation >= 8)
                expectEntry(e, 0, 0, 0, 0);  // beyond a 3-bit field: empty
            else
                expectEntry(e, q.levels, q.bits, q.codesPerTriplet, q.quantClass);
        }
    }
}

// The width of one sample's code is one more than the highest set bit of its
// levels; ungrouped entries read exactly that many bits per code, grouped
// entries a code wide enough for levels^3 values.
TEST(AllocTable, CodeWidthsFitTheLevels) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        for (unsigned a = 1; a < (1u << ALLOC_TABLE[sb][0].bits); ++a) {
            SCOPED_TRACE(testing::Message() << "subband " << sb << ", allocation " << a);
            const AllocEntry& e = ALLOC_TABLE[sb][a];
            const unsigned width = 1 + static_cast<unsigned>(std::floor(std::log2(e.levels)));
            const double triplets = std::pow(static_cast<double>(e.levels), 3);
            if (e.codesPerTriplet == 3)
                EXPECT_EQ(e.bits, width);
            else
                EXPECT_EQ(e.bits, static_cast<unsigned>(std::ceil(std::log2(triplets))));
        }
    }
}

// --- Requantization constants ----------------------------------------------

constexpr uint32_t CLASS_LEVELS[QUANT_CLASS_COUNT] = {
    3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

struct QuantCase {
    unsigned quantClass;
    Fix24 c, d;
};

constexpr QuantCase TELLING_QUANT_ROWS[] = {
    {0, 22369621, 8388608}, {1, 26843546, 8388608}, {2, 19173961, 4194304}, {3, 29826162, 8388608},
    {4, 17895697, 2097152}, {5, 17318417, 1048576}, {15, 16777728, 1024},   {16, 16777472, 512},
};

TEST(QuantTables, TellingRows) {
    for (const QuantCase& q : TELLING_QUANT_ROWS) {
        SCOPED_TRACE(q.quantClass);
        EXPECT_EQ(QUANT_C[q.quantClass], q.c);
        EXPECT_EQ(QUANT_D[q.quantClass], q.d);
    }
}

// C is 2^b / levels rounded to nearest, 2^b the power of two above levels.
TEST(QuantTables, EveryCIsRoundedToNearest) {
    for (unsigned k = 0; k < QUANT_CLASS_COUNT; ++k) {
        SCOPED_TRACE(k);
        const long double power = std::exp2(std::ceil(std::log2(CLASS_LEVELS[k] + 1.0L)));
        const long double exact = power / CLASS_LEVELS[k] * 16777216.0L;
        EXPECT_LT(std::fabs(QUANT_C[k] - exact), 0.5L);
    }
}

// D moves the middle code to 0: (D - 1 + middle / 2^m) is 0 for the middle
// code (levels - 1) / 2 with m bits of fraction. D is an exact power of two.
TEST(QuantTables, EveryDCentresTheMiddleCode) {
    for (unsigned k = 0; k < QUANT_CLASS_COUNT; ++k) {
        SCOPED_TRACE(k);
        const int m = static_cast<int>(std::floor(std::log2(CLASS_LEVELS[k])));
        const int64_t middle = (CLASS_LEVELS[k] - 1) / 2;
        EXPECT_EQ(QUANT_D[k] - FIX24_ONE + (middle << (24 - m)), 0);
        EXPECT_EQ(QUANT_D[k] & (QUANT_D[k] - 1), 0) << QUANT_D[k] << " is no power of two";
    }
}

// --- Scale factors ----------------------------------------------------------

struct ScaleCase {
    unsigned index;
    Fix24 factor;
};

constexpr ScaleCase TELLING_SCALE_FACTORS[] = {
    {0, 33554432}, {1, 26632170}, {2, 21137968}, {3, 16777216},
    {43, 1625},    {61, 25},      {62, 20},      {63, 0},
};

TEST(ScaleFactors, TellingRows) {
    for (const ScaleCase& s : TELLING_SCALE_FACTORS) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(SCALE_FACTORS[s.index], s.factor);
    }
}

TEST(ScaleFactors, EveryEntryIsRoundedToNearestAndEveryThirdIsExact) {
    for (unsigned i = 0; i < 63; ++i) {
        SCOPED_TRACE(i);
        const long double exact = std::exp2(25.0L - i / 3.0L);
        EXPECT_LT(std::fabs(SCALE_FACTORS[i] - exact), 0.5L);
        if (i % 3 == 0) {
            EXPECT_EQ(SCALE_FACTORS[i], Fix24{1} << (25 - i / 3));
        }
    }
    EXPECT_EQ(SCALE_FACTORS[SILENT_SCALE_INDEX], 0);
}

}  // namespace
