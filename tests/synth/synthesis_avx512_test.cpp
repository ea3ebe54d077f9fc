// The AVX-512 set rounds each product by its instruction's own rounding, not
// by the MXCSR: under each of the four rounding modes the caller may have
// set, its samples of every bundled stream and its ring over random granules
// are the portable set's, and the caller's MXCSR, its rounding and its sticky
// flags, is the same after each granule as before (no instruction of the set
// raises a flag, so flags the caller had clear stay clear).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "kernels/kernels.h"
#include "tests/support/fma_rounding.h"
#include "tests/support/program_runs.h"
#include "tests/support/stream_granules.h"

namespace {

using namespace simd;

constexpr uint32_t MASKED = MXCSR_EVERY_EXCEPTION_MASKED;

class Avx512Rounding : public testing::Test {
protected:
    void SetUp() override {
        const uint32_t needs = PROCESSOR_AVX2 | PROCESSOR_AVX512;
        if ((processorFeatures() & needs) != needs)
            GTEST_SKIP() << "this processor cannot run the AVX-512 set";
    }
};

// The set's granule under the caller's MXCSR value MXCSR: set before it,
// read back after it, and the test's own value given back.
template <uint32_t MXCSR>
void synthesizeGranuleUnder(SynthesisState& state, const GranuleSamples& samples,
                            int16_t pcm[GRANULE_SAMPLES]) {
    const uint32_t before = currentMxcsr();
    setMxcsr(MXCSR);
    synthesizeGranuleAvx512(state, samples, pcm);
    const uint32_t after = currentMxcsr();
    setMxcsr(before);
    EXPECT_EQ(after, MXCSR) << std::hex << "MXCSR " << MXCSR;
}

const struct {
    const char* name;
    SynthesizeGranule synthesize;
} CALLERS[] = {
    {"to nearest", synthesizeGranuleUnder<MASKED | MXCSR_ROUND_TO_NEAREST>},
    {"toward minus infinity", synthesizeGranuleUnder<MASKED | MXCSR_ROUND_DOWN>},
    {"toward plus infinity, every flag set",
     synthesizeGranuleUnder<MASKED | MXCSR_ROUND_UP | 0x3f>},
    {"toward zero", synthesizeGranuleUnder<MASKED | MXCSR_ROUND_TOWARD_ZERO>},
};

TEST_F(Avx512Rounding, EveryCallersRoundingGivesThePortableSamplesOfTheBundledStreams) {
    const KernelSet& portable = KERNEL_SETS[KERNEL_SET_COUNT - 1];
    for (const auto& path : bundledStreams()) {
        const std::vector<uint8_t> stream = readBinaryFile(path.string());
        const DecodedStream expected = decodeStreamGranules(stream, portable);
        for (const auto& caller : CALLERS) {
            const KernelSet set{"avx512", 0, portable.requantizeGranule, caller.synthesize};
            const DecodedStream got = decodeStreamGranules(stream, set);
            ASSERT_EQ(got.granules.size(), expected.granules.size()) << path.filename();
            bool same = true;
            for (size_t n = 0; n < got.granules.size() && same; ++n)
                same = got.granules[n].pcm == expected.granules[n].pcm;
            EXPECT_TRUE(same) << path.filename().string() << ", rounding " << caller.name;
        }
    }
}

// Random granules over the whole range of a sample, beyond the frame
// decoder's, so that sums wrap: the ring after every granule.
TEST_F(Avx512Rounding, EveryCallersRoundingKeepsThePortableRing) {
    std::mt19937 random(23);
    std::uniform_int_distribution<Fix24> sample;
    std::vector<GranuleSamples> granules(40);
    for (GranuleSamples& g : granules)
        for (auto& subband : g)
            for (Fix24& s : subband) s = sample(random);
    for (const auto& caller : CALLERS) {
        auto portable = std::make_unique<SynthesisState>();
        auto avx512 = std::make_unique<SynthesisState>();
        openSynthesis(*portable, synthesizeGranulePortable);
        openSynthesis(*avx512, caller.synthesize);
        resetSynthesis(*portable);
        resetSynthesis(*avx512);
        std::array<int16_t, GRANULE_SAMPLES> expected{}, got{};
        bool same = true;
        for (const GranuleSamples& g : granules) {
            synthesizeGranule(*portable, g, expected.data());
            synthesizeGranule(*avx512, g, got.data());
            same = same && got == expected;
            for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i)
                same = same && avx512->ring[i] == portable->ring[i];
        }
        EXPECT_TRUE(same) << "rounding " << caller.name;
    }
}

}  // namespace
