// The 386 set's inner loops in assembly against their C++ renderings in
// synth/synthesis_i386.h, on the same inputs: the same values, counts and
// samples, and nothing written where the routine leaves things as they are.
// So what the side-by-side tests show of the renderings (the i386_cpp set)
// on any processor holds of the assembly, and a change tried in the C++
// shows here whether the assembly still agrees. Built where the assembly
// is: the 32-bit x86 build (tools/run-i386-tests).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "layer2/layer2.h"
#include "synth/synthesis_i386.h"

namespace {

// How a sample is drawn.
enum class Kind {
    Decoded,    // within the decoder's range
    Short,      // a few bits, as quiet rows have
    Unsure,     // multiples of 2^18: no fraction bit set, products without a fraction
    FullRange,  // any 32-bit value
    Extremes,   // INT32_MIN, INT32_MAX, -1 and 1
};
constexpr Kind KINDS[] = {Kind::Decoded, Kind::Short, Kind::Unsure, Kind::FullRange,
                          Kind::Extremes};

Fix24 drawSample(Kind kind, std::mt19937& random) {
    const Fix24 extremes[] = {INT32_MIN, INT32_MAX, -1, 1};
    switch (kind) {
    case Kind::Decoded:
        return std::uniform_int_distribution<Fix24>(-LARGEST_SCALED_SAMPLE,
                                                    LARGEST_SCALED_SAMPLE)(random);
    case Kind::Short: return std::uniform_int_distribution<Fix24>(-80, 80)(random);
    case Kind::Unsure: return std::uniform_int_distribution<Fix24>(-8192, 8191)(random) * (1 << 18);
    case Kind::FullRange: return std::uniform_int_distribution<Fix24>(INT32_MIN, INT32_MAX)(random);
    case Kind::Extremes: return extremes[random() % 4];
    }
    return 0;
}

// Every choice of which subbands have a sample other than 0 (bit k of the
// mask for subband k), so that every path through the pairs is taken: both
// of two 0, one of them, neither, first or later; the samples of one row,
// the other rows' samples there to be left alone.
TEST(I386MatrixProducts, AssemblyAndCppGiveTheSameValuesAndCounts) {
    std::mt19937 random(3);
    for (uint32_t mask = 0; mask < (1u << SUBBAND_LIMIT); ++mask) {
        const Kind kind = KINDS[mask % 5];
        GranuleSamples samples;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (Fix24& s : samples[k]) s = (mask >> k) & 1 ? drawSample(kind, random) : 0;
        // Now and then a single sample without fraction bits among others.
        if (mask % 7 == 0 && mask != 0) samples[__builtin_ctz(mask)][mask % 3] = 1 << 20;
        for (unsigned row = 0; row < 3; ++row) {
            std::array<uint32_t, 64> byAssembly;
            std::array<uint32_t, 64> byCpp;
            for (unsigned i = 0; i < 64; ++i) byAssembly[i] = byCpp[i] = 0xA5A50000u + i;
            MatrixCounts assemblyCounts = {77, 77};
            MatrixCounts cppCounts = {99, 99};
            matrixProductsI386(&samples[0][row], PLAN_COLUMNS.c[0], byAssembly.data(),
                               &assemblyCounts);
            matrixProductsI386Cpp(&samples[0][row], PLAN_COLUMNS.c[0], byCpp.data(), &cppCounts);
            ASSERT_EQ(byCpp, byAssembly) << "mask " << mask << ", row " << row;
            ASSERT_EQ(cppCounts.multiplied, assemblyCounts.multiplied) << "mask " << mask;
            ASSERT_EQ(cppCounts.unsure, assemblyCounts.unsure) << "mask " << mask;
        }
    }
}

typedef std::array<int16_t, 2 * ROW_SAMPLES> PairPcm;

// Rings with their copy, values of every kind, windowed at every row's
// offset: by coefficient and by ring at each, in pairs where the older row's
// window still fits the copy. The samples' other places are marked, so that
// a sample left unwritten shows.
TEST(I386Windows, AssemblyAndCppGiveTheSameSamples) {
    std::mt19937 random(5);
    std::vector<Fix24> ring(SYNTH_RING_SIZE + SYNTH_RING_TAIL);
    for (const Kind kind : KINDS) {
        for (unsigned repeat = 0; repeat < 4; ++repeat) {
            for (Fix24& v : ring) v = drawSample(kind, random);
            for (unsigned offset = 0; offset < SYNTH_RING_SIZE; offset += ROW_VALUES) {
                const std::string where = "kind " + std::to_string(static_cast<int>(kind)) +
                                          ", offset " + std::to_string(offset);
                const Fix24* newest = ring.data() + offset;
                const Fix24* window = PLAN_SHORT_WINDOW.d;
                PairPcm byAssembly;
                PairPcm byCpp;
                byAssembly.fill(0x5A5A);
                byCpp.fill(0x5A5A);
                windowByCoefficientI386(newest, window, byAssembly.data());
                windowByCoefficientI386Cpp(newest, window, byCpp.data());
                ASSERT_EQ(byCpp, byAssembly) << where << ", by coefficient";
                windowByRingI386(newest, window, byAssembly.data());
                windowByRingI386Cpp(newest, window, byCpp.data());
                ASSERT_EQ(byCpp, byAssembly) << where << ", by ring";
                if (offset > PLAN_LAST_PAIRED_OFFSET) continue;
                windowPairI386(newest, window, byAssembly.data());
                windowPairI386Cpp(newest, window, byCpp.data());
                ASSERT_EQ(byCpp, byAssembly) << where << ", in pairs";
            }
        }
    }
}

}  // namespace
