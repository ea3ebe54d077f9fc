// fixMul as the high half of a doubled product (SQDMULH), as the NEON set's
// synthesis and requantizer take every product: held against fixMul for
// every coefficient of the window, the matrix, the requantizer's C and the
// scale factors, with the values at the edges (INT32_MIN, INT32_MAX, 0, 1,
// -1, around every multiple of 2^24) and random ones. Everywhere through a
// model of the instruction; on 64-bit ARM through the instruction too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "layer2/layer2.h"
#include "simd/doubling_product.h"
#include "synth/synth.h"
#if defined(__aarch64__)
#include "simd/neon.h"
#endif

namespace {

// SQDMULH of one lane: floor(2ab / 2^32), saturated to 32 bits. ab fits 63
// bits, so floor(ab / 2^31) is its arithmetic shift; only a = b = INT32_MIN
// saturates.
int32_t modelOfSqdmulh(int32_t a, int32_t b) {
    const int64_t high = (int64_t{a} * b) >> 31;
    return high > INT32_MAX ? INT32_MAX : static_cast<int32_t>(high);
}

#if defined(__aarch64__)
int32_t instruction(int32_t a, int32_t b) {
    const simd::I32x4 high = simd::doublingHighHalves(simd::broadcast(a), simd::broadcast(b));
    return high[0];
}
#endif

// The product as a kernel forms it: the high half, then the whole part of
// the coefficient times v, modulo 2^32.
int32_t withWholePart(int32_t high, DoublingFactor f, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(high) +
                                static_cast<uint32_t>(f.whole) * static_cast<uint32_t>(v));
}

// The edges, then random values of each size up to limit (2^31 for every
// value).
std::vector<int32_t> valuesUpTo(int64_t limit, unsigned seed) {
    std::vector<int32_t> values;
    const int64_t lowest = limit == int64_t{1} << 31 ? -limit : -limit + 1;
    auto add = [&](int64_t v) {
        if (v >= lowest && v < limit) values.push_back(static_cast<int32_t>(v));
    };
    for (int64_t v : {-limit, -limit + 1, limit - 1, limit - 2, int64_t{0}, int64_t{1}, int64_t{-1},
                      int64_t{2}, int64_t{-2}})
        add(v);
    for (int64_t m = -128; m <= 128; ++m)
        for (int64_t d = -1; d <= 1; ++d) add(m * FIX24_ONE + d);
    std::mt19937 random(seed);
    for (unsigned bits = 1; bits <= 31; ++bits) {
        std::uniform_int_distribution<int64_t> draw(-(int64_t{1} << bits),
                                                    (int64_t{1} << bits) - 1);
        for (unsigned n = 0; n < 40; ++n) add(draw(random));
    }
    return values;
}

struct Coefficients {
    const char* name;
    const Fix24* values;
    unsigned count;
};

TEST(DoublingProduct, TheModelIsTheInstruction) {
    EXPECT_EQ(modelOfSqdmulh(INT32_MIN, INT32_MIN), INT32_MAX);
    EXPECT_EQ(modelOfSqdmulh(-1, 1), -1);  // floor, not towards 0
    EXPECT_EQ(modelOfSqdmulh(INT32_MIN, INT32_MAX), INT32_MIN + 1);
#if defined(__aarch64__)
    const std::vector<int32_t> values = valuesUpTo(int64_t{1} << 31, 1);
    for (size_t i = 0; i < values.size(); i += 7)
        for (const int32_t b : values)
            ASSERT_EQ(instruction(values[i], b), modelOfSqdmulh(values[i], b))
                << values[i] << " " << b;
#endif
}

// Every coefficient of the window and the matrix, split as the NEON set
// splits it, against fixMul with every 32-bit value the ring and the samples
// can hold.
TEST(DoublingProduct, EverySynthesisCoefficientIsFixMul) {
    const std::vector<int32_t> values = valuesUpTo(int64_t{1} << 31, 2);
    const Coefficients tables[] = {{"window", SYNTH_WINDOW, 512},
                                   {"matrix", SYNTH_MATRIX, SYNTH_MATRIX_ROWS * SUBBAND_LIMIT}};
    for (const Coefficients& table : tables) {
        for (unsigned n = 0; n < table.count; ++n) {
            const Fix24 c = table.values[n];
            SCOPED_TRACE(testing::Message() << table.name << " " << n << ": " << c);
            ASSERT_TRUE(fitsDoublingFactor(c));
            const DoublingFactor f = doublingFactor(c);
            for (const int32_t v : values) {
                const Fix24 expected = fixMul(v, c);
                ASSERT_EQ(withWholePart(modelOfSqdmulh(v, f.doubled), f, v), expected) << v;
#if defined(__aarch64__)
                ASSERT_EQ(withWholePart(instruction(v, f.doubled), f, v), expected) << v;
#endif
            }
        }
    }
}

// The requantizer's two products: C in [1.0, 2.0) as 64C against 2s for |s|
// < 2^30, then a scale factor F as 32F against 4t for |t| < 2^29.
TEST(DoublingProduct, EveryRequantizerFactorIsFixMul) {
    struct Factor {
        const char* name;
        const Fix24* values;
        unsigned count;
        int32_t scale;       // of the factor
        int32_t valueScale;  // of the value it multiplies
        int64_t limit;       // of that value
    };
    const Factor factors[] = {
        {"C", QUANT_C, QUANT_CLASS_COUNT, 64, 2, int64_t{1} << 30},
        {"F", SCALE_FACTORS, 64, 32, 4, int64_t{1} << 29},
    };
    for (const Factor& factor : factors) {
        const std::vector<int32_t> values = valuesUpTo(factor.limit, 3);
        for (unsigned n = 0; n < factor.count; ++n) {
            const Fix24 c = factor.values[n];
            SCOPED_TRACE(testing::Message() << factor.name << " " << n << ": " << c);
            ASSERT_LE(c, 2 * FIX24_ONE);
            if (factor.scale == 64) {
                ASSERT_GE(c, FIX24_ONE);
            }
            for (const int32_t v : values) {
                const Fix24 expected = fixMul(v, c);
                ASSERT_EQ(modelOfSqdmulh(v * factor.valueScale, c * factor.scale), expected) << v;
#if defined(__aarch64__)
                ASSERT_EQ(instruction(v * factor.valueScale, c * factor.scale), expected) << v;
#endif
            }
        }
    }
}

// What the frame decoder hands the requantizer stays within those limits:
// for every quantizer, its lowest and highest code (every code read with its
// width, or a grouped code's digits below its levels).
TEST(DoublingProduct, EveryQuantizersSamplesStayWithinTheLimits) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        for (unsigned a = 1; a < ALLOC_ROW_LENGTH; ++a) {
            const AllocEntry& q = ALLOC_TABLE[sb][a];
            if (q.levels == 0) continue;
            SCOPED_TRACE(testing::Message() << "subband " << sb << ", allocation " << a);
            const unsigned shift = 24 - (31 - static_cast<unsigned>(__builtin_clz(q.levels)));
            const int64_t highest =
                q.codesPerTriplet == 3 ? (int64_t{1} << q.bits) - 1 : q.levels - 1;
            for (const int64_t code : {int64_t{0}, highest}) {
                const int64_t s = (code << shift) + QUANT_D[q.quantClass] - FIX24_ONE;
                ASSERT_LT(s < 0 ? -s : s, int64_t{1} << 30) << code;
                const int64_t t = (s * QUANT_C[q.quantClass]) >> 24;
                ASSERT_LT(t < 0 ? -t : t, int64_t{1} << 29) << code;
            }
        }
    }
}

}  // namespace
