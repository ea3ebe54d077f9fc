// The polyphase synthesis: PCM conversion, the V ring's offsets, the reach of
// one row, and every sample against a double-precision filterbank, with each
// kernel set that runs on this processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "layer2/layer2.h"
#include "synth/synth.h"
#include "tests/support/kernel_sets.h"
#include "tests/synth/reference_synthesis.h"

namespace {

struct Granule {
    GranuleSamples samples = {};
};

// One synthesis run with one kernel set, from a reset.
struct Synthesizer {
    std::unique_ptr<SynthesisState> state = std::make_unique<SynthesisState>();

    explicit Synthesizer(SynthesizeGranule kernels) {
        openSynthesis(*state, kernels);
        resetSynthesis(*state);
    }

    // The 96 samples of one granule, written over a mark: a sample the
    // synthesis leaves unwritten shows where the samples are known.
    std::vector<int16_t> run(const Granule& granule) {
        std::array<int16_t, GRANULE_SAMPLES> pcm;
        pcm.fill(0x5A5A);
        synthesizeGranule(*state, granule.samples, pcm.data());
        return {pcm.begin(), pcm.end()};
    }
};

// Granules of random samples; each granule gets its own random amplitude, so
// that both quiet ones and ones at the largest values the decoder makes occur.
std::vector<Granule> randomGranules(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> amplitudeExponent(-12.0, 0.0);
    std::vector<Granule> granules(count);
    for (Granule& g : granules) {
        const Fix24 amplitude =
            static_cast<Fix24>(LARGEST_SCALED_SAMPLE * std::exp2(amplitudeExponent(random)));
        std::uniform_int_distribution<Fix24> value(-amplitude, amplitude);
        for (auto& subband : g.samples) {
            for (Fix24& s : subband) s = value(random);
        }
    }
    return granules;
}

// The extremes: every subband at plus or minus the largest value, in sign
// patterns that drive the matrixed values as far as they go.
std::vector<Granule> extremeGranules() {
    std::vector<Granule> granules;
    for (unsigned pattern = 0; pattern < 48; ++pattern) {
        Granule g;
        const unsigned matrixRow = pattern % 64;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            for (unsigned r = 0; r < 3; ++r) {
                const bool positive = pattern < 24 ? SYNTH_MATRIX[matrixRow * 12 + k] >= 0
                                                   : ((k + r + pattern) & 1) == 0;
                g.samples[k][r] = positive ? LARGEST_SCALED_SAMPLE : -LARGEST_SCALED_SAMPLE;
            }
        }
        granules.push_back(g);
    }
    return granules;
}

// The behaviour of the synthesis holds for every kernel set.
class Synthesis : public KernelSetTest {
protected:
    Synthesizer synthesizer() const { return Synthesizer(GetParam().synthesis()); }
};

TEST(PcmFromAccumulator, FloorsAndClamps) {
    struct Case {
        Fix24 acc;
        int16_t pcm;
    };
    const Case cases[] = {
        {0, 0},
        {511, 0},
        {512, 1},
        {-1, -1},
        {-512, -1},
        {-513, -2},
        {16777215, 32767},
        {16777216, 32767},
        {16777216 + 512 * 1000, 32767},
        {INT32_MAX, 32767},
        {-16777216, -32768},
        {-16777217, -32768},
        {-16777216 - 512 * 1000, -32768},
        {INT32_MIN, -32768},
    };
    for (const Case& c : cases) EXPECT_EQ(pcmFromAccumulator(c.acc), c.pcm) << "acc " << c.acc;
}

// Each row writes its 64 matrixed values at the ring's offset, which steps
// back by 64 from 0 after a reset. Rows here carry only subband 0, with a
// value of their own, so the ring shows where each row landed.
TEST_P(Synthesis, RowOffsetsAfterReset) {
    const uint16_t expected[17] = {0,   960, 896, 832, 768, 704, 640, 576, 512,
                                   448, 384, 320, 256, 192, 128, 64,  0};
    Synthesizer synth = synthesizer();
    for (unsigned granule = 0; granule * 3 < 17; ++granule) {
        Granule g;
        for (unsigned r = 0; r < 3; ++r) {
            g.samples[0][r] = static_cast<Fix24>((granule * 3 + r + 1) << 20);
        }
        synth.run(g);
        for (unsigned r = 0; r < 3 && granule * 3 + r < 17; ++r) {
            const unsigned row = granule * 3 + r;
            const uint16_t offset = expected[row];
            for (unsigned i = 0; i < 64; ++i) {
                ASSERT_EQ(synth.state->ring[offset + i],
                          fixMul(SYNTH_MATRIX[i * 12], g.samples[0][r]))
                    << "row " << row << " value " << i;
            }
        }
        const unsigned lastRow = granule * 3 + 2;
        EXPECT_EQ(synth.state->offset, lastRow < 17 ? expected[lastRow] : 960)
            << "granule " << granule;
        EXPECT_FALSE(synth.state->resetPending);
    }
}

// Also: all 96 samples of every granule are written.
TEST_P(Synthesis, ZeroGranulesGiveExactZeros) {
    Synthesizer synth = synthesizer();
    for (unsigned granule = 0; granule < 40; ++granule) {
        const std::vector<int16_t> out = synth.run(Granule{});
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }))
            << "granule " << granule;
    }
}

// A reset after a run starts again from a zero ring: the rows of the run
// before it reach no sample after it.
TEST_P(Synthesis, ResetStartsFromAZeroRing) {
    Synthesizer synth = synthesizer();
    for (const Granule& granule : randomGranules(20, 8)) synth.run(granule);
    resetSynthesis(*synth.state);
    for (unsigned granule = 0; granule < 8; ++granule) {
        const std::vector<int16_t> out = synth.run(Granule{});
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }))
            << "granule " << granule;
    }
}

// Two runs over the same granules but for one row: their PCM differs in that
// row and may differ in the 15 rows after it, never before or later.
TEST_P(Synthesis, RowReachesOnlyTheFifteenRowsAfterIt) {
    const std::vector<Granule> granules = randomGranules(16, 7);
    for (unsigned changedRow : {0u, 7u, 20u}) {
        std::vector<Granule> changed = granules;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            Fix24& s = changed[changedRow / 3].samples[k][changedRow % 3];
            s = s >= 0 ? s - LARGEST_SCALED_SAMPLE : s + LARGEST_SCALED_SAMPLE;
        }
        Synthesizer a = synthesizer();
        Synthesizer b = synthesizer();
        std::vector<int16_t> outA;
        std::vector<int16_t> outB;
        for (size_t n = 0; n < granules.size(); ++n) {
            const std::vector<int16_t> ga = a.run(granules[n]);
            const std::vector<int16_t> gb = b.run(changed[n]);
            outA.insert(outA.end(), ga.begin(), ga.end());
            outB.insert(outB.end(), gb.begin(), gb.end());
        }
        bool lateRowDiffers = false;
        for (unsigned row = 0; row < outA.size() / 32; ++row) {
            const bool same = std::equal(outA.begin() + row * 32, outA.begin() + row * 32 + 32,
                                         outB.begin() + row * 32);
            if (row < changedRow || row > changedRow + 15) {
                EXPECT_TRUE(same) << "row " << row << ", changed row " << changedRow;
            } else if (row == changedRow) {
                EXPECT_FALSE(same) << "changed row " << changedRow;
            } else if (row > changedRow + 8) {
                lateRowDiffers = lateRowDiffers || !same;
            }
        }
        EXPECT_TRUE(lateRowDiffers) << "the ring holds 16 rows; changed row " << changedRow;
    }
}

// Every sample of ours lies within 2 of the exact result, over granules from
// quiet to the largest values.
TEST_P(Synthesis, StaysWithinTwoOfTheExactFilterbank) {
    std::vector<Granule> granules = randomGranules(600, 11);
    const std::vector<Granule> extremes = extremeGranules();
    granules.insert(granules.begin() + 300, extremes.begin(), extremes.end());

    Synthesizer synth = synthesizer();
    ReferenceSynthesis reference;
    double largest = 0;
    size_t compared = 0;
    size_t total = 0;
    for (const Granule& g : granules) {
        const std::vector<int16_t> ours = synth.run(g);
        for (unsigned r = 0; r < 3; ++r) {
            const ReferenceSynthesis::Row exact =
                reference.synthesize(ReferenceSynthesis::rowOf(g.samples, r));
            for (unsigned j = 0; j < 32; ++j) {
                ++total;
                if (!withinPcmRange(exact[j])) continue;
                const double difference = std::fabs(ours[r * 32 + j] - exact[j]);
                largest = std::max(largest, difference);
                ++compared;
                ASSERT_LT(difference, 2.0) << "row " << r << " position " << j << ": ours "
                                           << ours[r * 32 + j] << ", exact " << exact[j];
            }
        }
    }
    EXPECT_GT(compared, total * 3 / 4);
    RecordProperty("largest_difference", std::to_string(largest));
}

// The ring with its moving offset is the shifted V vector exactly: the same
// samples bit for bit, so a ring index off by a row or a product rounded
// another way shows here even where it stays within the bound above.
TEST_P(Synthesis, RingEqualsTheShiftedVectorBitForBit) {
    std::vector<Granule> granules = randomGranules(400, 13);
    const std::vector<Granule> extremes = extremeGranules();
    granules.insert(granules.begin() + 200, extremes.begin(), extremes.end());

    Synthesizer synth = synthesizer();
    ShiftedIntegerSynthesis shifted;
    for (size_t n = 0; n < granules.size(); ++n) {
        const std::vector<int16_t> ours = synth.run(granules[n]);
        for (unsigned r = 0; r < 3; ++r) {
            const std::array<int16_t, 32> expected = shifted.synthesize(granules[n].samples, r);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), ours.begin() + r * 32))
                << "granule " << n << " row " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, Synthesis, ::testing::ValuesIn(setsUnderTest(false)),
                         setNameOf);

}  // namespace
