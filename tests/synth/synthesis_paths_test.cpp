// Every synthesis kernel set against the portable one, side by side in one
// program: the same samples, the same ring and offset after every granule,
// over random granules up to and beyond the largest values the frame decoder
// makes, crafted rings at every offset, two states in turn, and the
// granules of every bundled stream. The faster sets are exact by design; any
// difference at all is a fault.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "tests/support/kernel_sets.h"
#include "tests/support/program_runs.h"
#include "tests/support/stream_granules.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

// The AVX2 set's narrow limit, 2.5 in Fix24: granules whose samples all lie
// within it take its narrow form, any other its wide form.
constexpr Fix24 NARROW_LIMIT = 41943040;

struct Granule {
    GranuleSamples samples = {};
};

typedef std::array<int16_t, GRANULE_SAMPLES> GranulePcm;

// One synthesis with one kernel set, from a reset.
struct Synthesizer {
    SynthesizeGranule kernels;
    std::unique_ptr<SynthesisState> state = std::make_unique<SynthesisState>();
    GranulePcm pcm{};  // the last granule's samples

    explicit Synthesizer(SynthesizeGranule set) : kernels(set) {
        openSynthesis(*state, set);
        resetSynthesis(*state);
    }

    void run(const Granule& g) { synthesizeGranule(*state, g.samples, pcm.data()); }

    // A ring and offset written by hand, the run going on from there: the
    // state is opened again, so that its set makes its record from the new ring.
    template <class Value>
    void craft(uint16_t offset, Value value) {
        for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i) state->ring[i] = value(i);
        state->offset = offset;
        state->resetPending = false;
        openSynthesis(*state, kernels);
    }
};

// Everything a set leaves behind that the program or a later granule sees.
void expectSameState(const Synthesizer& portable, const Synthesizer& fast,
                     const std::string& where) {
    ASSERT_EQ(fast.pcm, portable.pcm) << where << ": the samples differ";
    ASSERT_EQ(fast.state->offset, portable.state->offset) << where;
    ASSERT_EQ(fast.state->resetPending, portable.state->resetPending) << where;
    for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i)
        ASSERT_EQ(fast.state->ring[i], portable.state->ring[i]) << where << ", ring entry " << i;
}

// Runs both over the granules, comparing after every one.
void expectSameOutput(SynthesizeGranule kernels, const std::vector<Granule>& granules,
                      const std::string& what) {
    Synthesizer portable(synthesizeGranulePortable);
    Synthesizer fast(kernels);
    for (size_t n = 0; n < granules.size(); ++n) {
        portable.run(granules[n]);
        fast.run(granules[n]);
        expectSameState(portable, fast, what + ", granule " + std::to_string(n));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// How the samples of one kind of granule are drawn.
enum class Draw {
    Scaled,     // each granule at its own amplitude, from quiet to the largest
    Sparse,     // the same with whole subbands silent, as allocations of 0 leave them
    Largest,    // every sample at plus or minus the largest value
    FullRange,  // any 32-bit value: beyond the decoder's range, the ring wraps
    Extremes,   // INT32_MIN, INT32_MAX, -1, 0 and 1 mixed
    Powers,     // odd multiples of every power of two: products with and without fractions
    Mixed,      // mostly scaled, some full range: the ring's rows far beyond the
                // decoder's range now and then, read by the windows of the rows after them
    AtLimit,    // at and just beyond NARROW_LIMIT, and at the largest value
    Quiet,      // so small that whole rings fit the 386 set's short ring values
                // (ten bits), now and then a little beyond, and silent granules
};

std::vector<Granule> drawGranules(Draw draw, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> exponent(-12.0, 0.0);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const Fix24 extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1};
    std::vector<Granule> granules(count);
    for (Granule& g : granules) {
        const Fix24 amplitude =
            static_cast<Fix24>(LARGEST_SCALED_SAMPLE * std::exp2(exponent(random)));
        std::uniform_int_distribution<Fix24> scaled(-amplitude, amplitude);
        const uint32_t silent = static_cast<uint32_t>(random());
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            for (Fix24& s : g.samples[k]) {
                switch (draw) {
                case Draw::Scaled: s = scaled(random); break;
                case Draw::Sparse: s = (silent >> k) & 1 ? 0 : scaled(random); break;
                case Draw::Largest:
                    s = random() & 1 ? LARGEST_SCALED_SAMPLE : -LARGEST_SCALED_SAMPLE;
                    break;
                case Draw::FullRange: s = any(random); break;
                case Draw::Extremes: s = extremes[random() % 5]; break;
                case Draw::Mixed: s = silent % 8 == 0 ? any(random) : scaled(random); break;
                case Draw::Quiet: {
                    const Fix24 quiet[] = {0, 16, 80, 80, 80, 400};
                    const Fix24 most = quiet[silent % 6];
                    s = most == 0 ? 0 : std::uniform_int_distribution<Fix24>(-most, most)(random);
                    break;
                }
                case Draw::AtLimit: {
                    const Fix24 edges[] = {NARROW_LIMIT, NARROW_LIMIT + 1, LARGEST_SCALED_SAMPLE,
                                           0};
                    s = edges[random() % 4] * (random() & 1 ? 1 : -1);
                    break;
                }
                case Draw::Powers:
                    s = static_cast<Fix24>((random() % 64 * 2 + 1) << (random() % 26)) *
                        (random() & 1 ? 1 : -1);
                    break;
                }
            }
        }
    }
    return granules;
}

class SynthesisAgainstPortable : public KernelSetTest {
protected:
    SynthesizeGranule synthesis() const { return GetParam().synthesis(); }
};

TEST_P(SynthesisAgainstPortable, RandomGranulesGiveTheSameSamplesAndRing) {
    const struct {
        Draw draw;
        const char* name;
        size_t count;
    } kinds[] = {
        {Draw::Scaled, "scaled", 1500},    {Draw::Sparse, "sparse", 1500},
        {Draw::Largest, "largest", 400},   {Draw::FullRange, "full range", 400},
        {Draw::Extremes, "extremes", 400}, {Draw::Powers, "powers of two", 1500},
        {Draw::Mixed, "mixed", 1500},      {Draw::AtLimit, "at the limit", 400},
        {Draw::Quiet, "quiet", 1500},
    };
    uint32_t seed = 1;
    for (const auto& kind : kinds) {
        expectSameOutput(synthesis(), drawGranules(kind.draw, kind.count, seed++), kind.name);
        if (HasFatalFailure()) return;
    }
}

// Granules that drive one matrix row to its largest magnitude: every subband
// at the largest value, signed as that row's coefficients, so the windowed
// sums reach as far as the decoder's samples can take them.
TEST_P(SynthesisAgainstPortable, RowsDrivenToTheirLargestValues) {
    std::vector<Granule> granules;
    for (unsigned i = 0; i < 64; ++i) {
        Granule g;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            const bool positive = SYNTH_MATRIX[i * SUBBAND_LIMIT + k] >= 0;
            for (Fix24& s : g.samples[k])
                s = positive ? LARGEST_SCALED_SAMPLE : -LARGEST_SCALED_SAMPLE;
        }
        // Sixteen rows of the same granule fill the ring with it.
        for (unsigned n = 0; n < 6; ++n) granules.push_back(g);
    }
    expectSameOutput(synthesis(), granules, "driven rows");
}

// The window over rings that no granule of the decoder makes, at every
// offset, each set taking up the ring when the state is opened again. Rings
// at the edge of what samples within NARROW_LIMIT can make, just below 2^29
// in magnitude, go through the AVX2 set's narrow windows; a ring with one row
// or one value at 2^29 must not. Rings at the 32-bit extremes go through its
// wide windows, where every product and sum wraps as the portable set's does.
TEST_P(SynthesisAgainstPortable, CraftedRingsGiveTheSameSamples) {
    constexpr int32_t EDGE = (1 << 29) - 1;
    constexpr int32_t BEYOND = 1 << 29;
    const struct {
        const char* name;
        int32_t (*value)(unsigned index, std::mt19937& random);
    } rings[] = {
        {"edge", [](unsigned, std::mt19937&) { return EDGE; }},
        {"minus edge", [](unsigned, std::mt19937&) { return -EDGE; }},
        {"alternating edges", [](unsigned i, std::mt19937&) { return i & 1 ? -EDGE : EDGE; }},
        {"within the edges",
         [](unsigned, std::mt19937& r) {
             return std::uniform_int_distribution<int32_t>(-EDGE, EDGE)(r);
         }},
        {"edges with one row beyond",
         [](unsigned i, std::mt19937&) { return i / 64 == 8 ? BEYOND
                                                : i & 1     ? -EDGE
                                                            : EDGE; }},
        {"edges with one value beyond",
         [](unsigned i, std::mt19937&) { return i == 600 ? BEYOND : EDGE; }},
        {"INT32_MAX", [](unsigned, std::mt19937&) { return INT32_MAX; }},
        {"INT32_MIN", [](unsigned, std::mt19937&) { return INT32_MIN; }},
        {"alternating", [](unsigned i, std::mt19937&) { return i & 1 ? INT32_MIN : INT32_MAX; }},
        {"thirds", [](unsigned i, std::mt19937&) { return i % 3 ? INT32_MAX : INT32_MIN; }},
        {"full range",
         [](unsigned, std::mt19937& r) {
             return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(r);
         }},
    };
    const std::vector<Granule> granules = drawGranules(Draw::Scaled, 16, 5);
    for (const auto& ring : rings) {
        for (uint16_t offset = 0; offset < SYNTH_RING_SIZE; offset += 64) {
            Synthesizer portable(synthesizeGranulePortable);
            Synthesizer fast(synthesis());
            for (Synthesizer* s : {&portable, &fast}) {
                std::mt19937 same(offset);
                s->craft(offset, [&](unsigned i) { return ring.value(i, same); });
            }
            const std::string where =
                std::string(ring.name) + " ring at offset " + std::to_string(offset);
            expectSameState(portable, fast, where + ", as crafted");
            for (size_t n = 0; n < granules.size(); ++n) {
                portable.run(granules[n]);
                fast.run(granules[n]);
                expectSameState(portable, fast, where + ", granule " + std::to_string(n));
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Windowed sums at the edges of the PCM range: -2^24 and 2^24 - 1 make the
// extreme samples as they are, -2^24 - 1, -2^24 - 512 and 2^24 must be
// clamped. A ring of 0 but for one row, whose values at columns 0 to 4 make
// those sums with tap 6's coefficients, then silent granules: as the row ages
// through the windows, the window that reads it at tap 6 sums exactly one
// product in each of those columns.
TEST_P(SynthesisAgainstPortable, WindowSumsAtTheClampingEdges) {
    const int64_t sums[] = {-(1 << 24), (1 << 24) - 1, -(1 << 24) - 1, -(1 << 24) - 512, 1 << 24};
    constexpr unsigned TAP = 6;
    constexpr unsigned ROW = 5;  // the row of the ring that holds them
    int32_t values[5];
    for (unsigned j = 0; j < 5; ++j) {
        // A product of v and D is rounded as floor(v * D / 2^24); v is chosen
        // so that it lands on the sum.
        const int64_t d = SYNTH_WINDOW[32 * TAP + j];
        const int64_t magnitude = d < 0 ? -d : d;
        ASSERT_GT(magnitude, int64_t{1} << 17) << "column " << j;
        ASSERT_LT(magnitude, int64_t{1} << 24) << "column " << j;
        const int64_t target = sums[j] << 24;
        int64_t v = target >= 0 ? (target + magnitude - 1) / magnitude : target / magnitude;
        if (d < 0) v = -v;
        ASSERT_EQ((v * d) >> 24, sums[j]) << "column " << j;
        values[j] = static_cast<int32_t>(v);
    }
    const std::vector<Granule> silence(20);
    for (uint16_t offset = 0; offset < SYNTH_RING_SIZE; offset += 64) {
        Synthesizer portable(synthesizeGranulePortable);
        Synthesizer fast(synthesis());
        for (Synthesizer* s : {&portable, &fast}) {
            s->craft(offset,
                     [&](unsigned i) { return i / 64 == ROW && i % 64 < 5 ? values[i % 64] : 0; });
        }
        for (size_t n = 0; n < silence.size(); ++n) {
            portable.run(silence[n]);
            fast.run(silence[n]);
            expectSameState(portable, fast,
                            "offset " + std::to_string(offset) + ", granule " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
    }
}

// Two states of one set, granule by granule in turn, one of them made wide
// now and then by samples far beyond the decoder's range: each gives what the
// portable set gives it alone, so nothing a set keeps from one granule to the
// next lives outside the state.
TEST_P(SynthesisAgainstPortable, TwoStatesInTurnGiveTheSameSamples) {
    const std::vector<Granule> wide = drawGranules(Draw::Mixed, 300, 21);
    const std::vector<Granule> narrow = drawGranules(Draw::Scaled, 300, 22);
    Synthesizer portableWide(synthesizeGranulePortable);
    Synthesizer portableNarrow(synthesizeGranulePortable);
    Synthesizer fastWide(synthesis());
    Synthesizer fastNarrow(synthesis());
    for (size_t n = 0; n < wide.size(); ++n) {
        portableWide.run(wide[n]);
        fastWide.run(wide[n]);
        expectSameState(portableWide, fastWide, "wide state, granule " + std::to_string(n));
        portableNarrow.run(narrow[n]);
        fastNarrow.run(narrow[n]);
        expectSameState(portableNarrow, fastNarrow, "narrow state, granule " + std::to_string(n));
        if (HasFatalFailure()) return;
    }
}

// One state handed from set to set every few granules, this set every other
// time: each set opened on a ring that another set wrote, with the other
// set's record in the state's area, makes its own record from the ring and
// gives what the portable set gives alone.
TEST_P(SynthesisAgainstPortable, StateHandedBetweenSetsGivesTheSameSamples) {
    std::vector<SynthesizeGranule> others;
    for (const SetUnderTest& other : setsUnderTest(false))
        if (other.runsHere() && other.synthesis() != synthesis())
            others.push_back(other.synthesis());
    const std::vector<Granule> granules = drawGranules(Draw::Mixed, 40 * others.size() + 40, 23);
    Synthesizer portable(synthesizeGranulePortable);
    Synthesizer handed(synthesis());
    for (size_t n = 0; n < granules.size(); ++n) {
        const size_t turn = n / 5;
        if (n % 5 == 0 && n > 0)
            openSynthesis(*handed.state,
                          turn % 2 == 0 ? synthesis() : others[turn / 2 % others.size()]);
        portable.run(granules[n]);
        handed.run(granules[n]);
        expectSameState(portable, handed, "granule " + std::to_string(n));
        if (HasFatalFailure()) return;
    }
}

// The scaled granules of a stream as the frame decoder makes them, with the
// portable requantization.
std::vector<Granule> decodedGranules(const std::vector<uint8_t>& stream) {
    std::vector<Granule> granules;
    for (const DecodedGranule& decoded : decodeStreamGranules(stream, portableSet()).granules) {
        Granule granule;
        std::memcpy(granule.samples, decoded.samples, sizeof granule.samples);
        granules.push_back(granule);
    }
    return granules;
}

TEST_P(SynthesisAgainstPortable, BundledStreamsGiveTheSameSamples) {
    for (const fs::path& stream : bundledStreams()) {
        expectSameOutput(synthesis(), decodedGranules(readBinaryFile(stream.string())),
                         stream.filename().string());
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, SynthesisAgainstPortable,
                         ::testing::ValuesIn(setsUnderTest(true)), setNameOf);

// The whole program, with whatever set it chose, writes the DEMO.WAV that the
// portable set makes of the same granules.
TEST(ProgramOutput, EqualsThePortableSetForEveryBundledStream) {
    for (const fs::path& path : bundledStreams()) {
        const std::vector<uint8_t> stream = readBinaryFile(path.string());
        TestHost host;
        host.putFile("DEMO.MP2", stream);
        auto program = std::make_unique<Program>();
        ASSERT_EQ(runProgram(host, *program), EXIT_SUCCESS_CODE) << path;

        Synthesizer portable(synthesizeGranulePortable);
        std::vector<uint8_t> expected;
        for (const Granule& g : decodedGranules(stream)) {
            portable.run(g);
            for (int16_t sample : portable.pcm) {
                const uint16_t word = static_cast<uint16_t>(sample);
                expected.push_back(static_cast<uint8_t>(word));
                expected.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
        const std::vector<uint8_t>& wav = host.file("DEMO.WAV");
        ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + expected.size()) << path;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + WAV_HEADER_SIZE))
            << path.filename() << ": DEMO.WAV differs from the portable set's samples";
    }
}

}  // namespace
