// The FMA set rests on its rounding: its sums are the portable set's only
// rounded toward minus infinity, which it sets where its granule starts and
// undoes before it returns. The same arithmetic rounded to nearest or
// toward plus infinity differs from the portable set, in the samples of the
// bundled streams and in the ring; rounded toward zero it does not, every
// sum being positive (it starts at 1.5 * 2^52). And the caller's MXCSR, its
// rounding and its flags, is the same after the set's granule as before.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "tests/support/fma_rounding.h"
#include "tests/support/program_runs.h"
#include "tests/support/stream_granules.h"

namespace {

using namespace simd;

constexpr uint32_t MASKED = MXCSR_EVERY_EXCEPTION_MASKED;

struct Mode {
    const char* name;
    SynthesizeGranule synthesize;
    bool exact;
};

const Mode MODES[] = {
    {"its own, toward minus infinity", synthesizeGranuleFmaUnder<FMA_SYNTHESIS_MXCSR>, true},
    {"to nearest", synthesizeGranuleFmaUnder<MASKED | MXCSR_ROUND_TO_NEAREST>, false},
    {"toward plus infinity", synthesizeGranuleFmaUnder<MASKED | MXCSR_ROUND_UP>, false},
    {"toward zero", synthesizeGranuleFmaUnder<MASKED | MXCSR_ROUND_TOWARD_ZERO>, true},
};

class FmaRounding : public testing::Test {
protected:
    void SetUp() override {
        const uint32_t needs = PROCESSOR_AVX2 | PROCESSOR_FMA;
        if ((processorFeatures() & needs) != needs)
            GTEST_SKIP() << "this processor cannot run the FMA set";
    }
};

bool anySample(const DecodedStream& stream) {
    for (const DecodedGranule& g : stream.granules)
        for (int16_t s : g.pcm)
            if (s != 0) return true;
    return false;
}

// Every bundled stream with sound in it: the same PCM as the portable set's
// under the set's own rounding and toward zero, another under the others. A
// silent stream tells no rounding from another.
TEST_F(FmaRounding, OnlyItsOwnRoundingGivesThePortableSamplesOfTheBundledStreams) {
    const KernelSet& portable = KERNEL_SETS[KERNEL_SET_COUNT - 1];
    unsigned sounding = 0;
    for (const auto& path : bundledStreams()) {
        const std::vector<uint8_t> stream = readBinaryFile(path.string());
        const DecodedStream expected = decodeStreamGranules(stream, portable);
        if (!anySample(expected)) continue;
        ++sounding;
        for (const Mode& mode : MODES) {
            const KernelSet set{mode.name, 0, portable.requantizeGranule, mode.synthesize};
            const DecodedStream got = decodeStreamGranules(stream, set);
            ASSERT_EQ(got.granules.size(), expected.granules.size()) << path.filename();
            bool same = true;
            for (size_t n = 0; n < got.granules.size() && same; ++n)
                same = got.granules[n].pcm == expected.granules[n].pcm;
            EXPECT_EQ(same, mode.exact) << path.filename().string() << ", rounding " << mode.name;
        }
    }
    EXPECT_GT(sounding, 10u);
}

// The ring after every granule of random ones: the portable set's under the
// set's own rounding and toward zero; under the others it differs.
TEST_F(FmaRounding, OnlyItsOwnRoundingKeepsThePortableRing) {
    std::mt19937 random(11);
    std::uniform_int_distribution<Fix24> sample(-(1 << 25), 1 << 25);
    std::vector<GranuleSamples> granules(40);
    for (GranuleSamples& g : granules)
        for (auto& subband : g)
            for (Fix24& s : subband) s = sample(random);
    for (const Mode& mode : MODES) {
        auto portable = std::make_unique<SynthesisState>();
        auto fma = std::make_unique<SynthesisState>();
        openSynthesis(*portable, synthesizeGranulePortable);
        openSynthesis(*fma, mode.synthesize);
        resetSynthesis(*portable);
        resetSynthesis(*fma);
        std::array<int16_t, GRANULE_SAMPLES> pcm{};
        bool same = true;
        for (const GranuleSamples& g : granules) {
            synthesizeGranule(*portable, g, pcm.data());
            synthesizeGranule(*fma, g, pcm.data());
            for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i)
                same = same && fma->ring[i] == portable->ring[i];
        }
        EXPECT_EQ(same, mode.exact) << "rounding " << mode.name;
    }
}

// Whatever the caller's MXCSR, its rounding control, exception masks and
// sticky flags, it is the same after a granule as before.
TEST_F(FmaRounding, TheCallersMxcsrIsAsItWas) {
    const uint32_t callers[] = {
        MASKED | MXCSR_ROUND_TO_NEAREST,          // the program's own
        MASKED | MXCSR_ROUND_UP | 0x3f,           // every sticky flag set
        MASKED | MXCSR_ROUND_TOWARD_ZERO | 0x20,  // only the inexact flag
        MASKED | MXCSR_ROUND_DOWN,
    };
    auto state = std::make_unique<SynthesisState>();
    openSynthesis(*state, synthesizeGranuleFma);
    resetSynthesis(*state);
    GranuleSamples samples{};
    samples[0][0] = 12345;  // a product with a fraction: the set's sums set the inexact flag
    std::array<int16_t, GRANULE_SAMPLES> pcm{};
    const uint32_t before = currentMxcsr();
    for (uint32_t mxcsr : callers) {
        setMxcsr(mxcsr);
        synthesizeGranule(*state, samples, pcm.data());
        const uint32_t after = currentMxcsr();
        setMxcsr(before);
        EXPECT_EQ(after, mxcsr) << std::hex << "MXCSR " << mxcsr;
    }
}

}  // namespace
