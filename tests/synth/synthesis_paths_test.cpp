// Every synthesis path against the portable one, side by side in one program:
// the same PCM bytes, the same ring and offset after every granule, the same
// buffer, flushes and failures, over random granules up to and beyond the
// largest values the frame decoder makes, crafted rings, and the granules of
// every bundled stream. The fast paths are exact by design; any difference at
// all is a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support/program_runs.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

typedef RunResult (*GranulePath)(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], PcmBuffer&);

struct Path {
    const char* name;
    GranulePath synthesize;
};

void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

// The paths compared with the portable one: each fast path this build has,
// and the one the program takes on this processor.
std::vector<Path> pathsUnderTest() {
    std::vector<Path> paths;
#if TRILVX_SYNTH_AVX2
    paths.push_back({"avx2", synthesizeGranuleAvx2});
#endif
    paths.push_back({"chosen", synthesizeGranule});
    return paths;
}

bool pathRunsHere(const Path& path) {
#if TRILVX_SYNTH_AVX2
    if (path.synthesize == synthesizeGranuleAvx2) return synthesisAvx2Supported();
#endif
    (void)path;
    return true;
}

constexpr unsigned GRANULE_BYTES = 2 * 96;
// The largest scaled sample the frame decoder makes: 32/15 in Fix24.
constexpr Fix24 LARGEST_SAMPLE = 35791394;
#if TRILVX_SYNTH_AVX2
constexpr Fix24 AVX2_LIMIT = AVX2_NARROW_SAMPLE_LIMIT;
#else
constexpr Fix24 AVX2_LIMIT = 41943040;
#endif

struct Granule {
    Fix24 samples[SUBBAND_LIMIT][3] = {};
};

// One synthesis with its PCM buffer on a test host.
struct Synthesizer {
    GranulePath path;
    TestHost host;
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE);
    StreamInfo info{};
    PcmBuffer pcm{};
    std::unique_ptr<SynthesisState> state = std::make_unique<SynthesisState>();

    explicit Synthesizer(GranulePath chosen) : path(chosen) {
        pcm.storage = storage.data();
        pcm.host = &host;
        pcm.info = &info;
        host.createForWriting("DEMO.WAV", pcm.outputFile);
        resetSynthesis(*state);
    }

    RunResult run(const Granule& g) { return path(*state, g.samples, pcm); }

    // The bytes one granule stored, from the offset where it began.
    std::vector<uint8_t> granuleBytes(unsigned start) const {
        std::vector<uint8_t> bytes;
        for (unsigned n = 0; n < GRANULE_BYTES; ++n) bytes.push_back(storage[(start + n) & 0xFFFF]);
        return bytes;
    }
};

// Everything a path leaves behind that the program or a later granule sees.
void expectSameState(const Synthesizer& portable, const Synthesizer& fast,
                     const std::string& where) {
    ASSERT_EQ(fast.state->offset, portable.state->offset) << where;
    ASSERT_EQ(fast.state->resetPending, portable.state->resetPending) << where;
    for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i)
        ASSERT_EQ(fast.state->ring[i], portable.state->ring[i]) << where << ", ring entry " << i;
    ASSERT_EQ(fast.pcm.writeOffset, portable.pcm.writeOffset) << where;
    ASSERT_EQ(fast.info.outputBytes, portable.info.outputBytes) << where;
    ASSERT_TRUE(fast.storage == portable.storage) << where << ": the PCM buffers differ";
    ASSERT_TRUE(fast.host.file("DEMO.WAV") == portable.host.file("DEMO.WAV"))
        << where << ": the files differ";
}

// Runs both over the granules, comparing after every one.
void expectSameOutput(const Path& path, const std::vector<Granule>& granules,
                      const std::string& what) {
    Synthesizer portable(synthesizeGranulePortable);
    Synthesizer fast(path.synthesize);
    for (size_t n = 0; n < granules.size(); ++n) {
        const unsigned start = portable.pcm.writeOffset;
        ASSERT_EQ(portable.run(granules[n]), RUN_OK);
        ASSERT_EQ(fast.run(granules[n]), RUN_OK);
        const std::string where = what + ", granule " + std::to_string(n);
        ASSERT_EQ(fast.granuleBytes(start), portable.granuleBytes(start)) << where;
        expectSameState(portable, fast, where);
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
    AtLimit,    // at and just beyond AVX2_NARROW_SAMPLE_LIMIT, and at the largest value
};

std::vector<Granule> drawGranules(Draw draw, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> exponent(-12.0, 0.0);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const Fix24 extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1};
    std::vector<Granule> granules(count);
    for (Granule& g : granules) {
        const Fix24 amplitude = static_cast<Fix24>(LARGEST_SAMPLE * std::exp2(exponent(random)));
        std::uniform_int_distribution<Fix24> scaled(-amplitude, amplitude);
        const uint32_t silent = static_cast<uint32_t>(random());
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            for (Fix24& s : g.samples[k]) {
                switch (draw) {
                case Draw::Scaled: s = scaled(random); break;
                case Draw::Sparse: s = (silent >> k) & 1 ? 0 : scaled(random); break;
                case Draw::Largest: s = random() & 1 ? LARGEST_SAMPLE : -LARGEST_SAMPLE; break;
                case Draw::FullRange: s = any(random); break;
                case Draw::Extremes: s = extremes[random() % 5]; break;
                case Draw::Mixed: s = silent % 8 == 0 ? any(random) : scaled(random); break;
                case Draw::AtLimit: {
                    const Fix24 edges[] = {AVX2_LIMIT, AVX2_LIMIT + 1, LARGEST_SAMPLE, 0};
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

class SynthesisPaths : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!pathRunsHere(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    }
};

TEST_P(SynthesisPaths, RandomGranulesGiveTheSameSamplesAndRing) {
    const struct {
        Draw draw;
        const char* name;
        size_t count;
    } kinds[] = {
        {Draw::Scaled, "scaled", 1500},    {Draw::Sparse, "sparse", 1500},
        {Draw::Largest, "largest", 400},   {Draw::FullRange, "full range", 400},
        {Draw::Extremes, "extremes", 400}, {Draw::Powers, "powers of two", 1500},
        {Draw::Mixed, "mixed", 1500},      {Draw::AtLimit, "at the limit", 400},
    };
    uint32_t seed = 1;
    for (const auto& kind : kinds) {
        expectSameOutput(GetParam(), drawGranules(kind.draw, kind.count, seed++), kind.name);
        if (HasFatalFailure()) return;
    }
}

// Granules that drive one matrix row to its largest magnitude: every subband
// at the largest value, signed as that row's coefficients, so the windowed
// sums reach as far as the decoder's samples can take them.
TEST_P(SynthesisPaths, RowsDrivenToTheirLargestValues) {
    std::vector<Granule> granules;
    for (unsigned i = 0; i < 64; ++i) {
        Granule g;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            const bool positive = SYNTH_MATRIX[i * SUBBAND_LIMIT + k] >= 0;
            for (Fix24& s : g.samples[k]) s = positive ? LARGEST_SAMPLE : -LARGEST_SAMPLE;
        }
        // Sixteen rows of the same granule fill the ring with it.
        for (unsigned n = 0; n < 6; ++n) granules.push_back(g);
    }
    expectSameOutput(GetParam(), granules, "driven rows");
}

// The window over rings that no granule of the decoder makes, at every
// offset. Rings at the edge of what samples within AVX2_NARROW_SAMPLE_LIMIT
// can make, just below 2^29 in magnitude, go through the AVX2 path's narrow
// windows. Rings at the 32-bit extremes, marked wide as that path marks the
// rows it makes from larger samples, go through its wide windows, where every
// product and sum wraps as the portable path's does.
TEST_P(SynthesisPaths, CraftedRingsGiveTheSameSamples) {
    constexpr int32_t EDGE = (1 << 29) - 1;
    const struct {
        const char* name;
        bool wide;
        int32_t (*value)(unsigned index, std::mt19937& random);
    } rings[] = {
        {"edge", false, [](unsigned, std::mt19937&) { return EDGE; }},
        {"minus edge", false, [](unsigned, std::mt19937&) { return -EDGE; }},
        {"alternating edges", false,
         [](unsigned i, std::mt19937&) { return i & 1 ? -EDGE : EDGE; }},
        {"within the edges", false,
         [](unsigned, std::mt19937& r) {
             return std::uniform_int_distribution<int32_t>(-EDGE, EDGE)(r);
         }},
        {"INT32_MAX", true, [](unsigned, std::mt19937&) { return INT32_MAX; }},
        {"INT32_MIN", true, [](unsigned, std::mt19937&) { return INT32_MIN; }},
        {"alternating", true,
         [](unsigned i, std::mt19937&) { return i & 1 ? INT32_MIN : INT32_MAX; }},
        {"thirds", true, [](unsigned i, std::mt19937&) { return i % 3 ? INT32_MAX : INT32_MIN; }},
        {"full range", true,
         [](unsigned, std::mt19937& r) {
             return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(r);
         }},
    };
    const std::vector<Granule> granules = drawGranules(Draw::Scaled, 16, 5);
    for (const auto& ring : rings) {
        for (uint16_t offset = 0; offset < SYNTH_RING_SIZE; offset += 64) {
            Synthesizer portable(synthesizeGranulePortable);
            Synthesizer fast(GetParam().synthesize);
            for (Synthesizer* s : {&portable, &fast}) {
                std::mt19937 same(offset);
                for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i)
                    s->state->ring[i] = ring.value(i, same);
                s->state->resetPending = false;
                s->state->offset = offset;
                s->state->wideRows = ring.wide ? 16 : 0;
            }
#if TRILVX_SYNTH_AVX2
            mirrorRingAvx2(*fast.state);
#endif
            for (const Granule& g : granules) {
                ASSERT_EQ(portable.run(g), RUN_OK);
                ASSERT_EQ(fast.run(g), RUN_OK);
            }
            expectSameState(portable, fast,
                            std::string(ring.name) + " ring at offset " + std::to_string(offset));
            if (HasFatalFailure()) return;
        }
    }
}

// Rows that do not fit in what is left of the buffer, rows whose last sample
// fills it, and failed writes at either of a flush's two writes: the buffer,
// the file, the counts and the result stay those of the portable path.
TEST_P(SynthesisPaths, BufferEndsAndFailedWritesAsThePortablePath) {
    const std::vector<Granule> granules = drawGranules(Draw::Scaled, 3, 17);
    for (unsigned before = 2; before <= 3 * GRANULE_BYTES; before += 2) {
        for (unsigned failing : {0u, 1u, 2u}) {
            Synthesizer portable(synthesizeGranulePortable);
            Synthesizer fast(GetParam().synthesize);
            for (Synthesizer* s : {&portable, &fast}) {
                std::fill(s->storage.begin(), s->storage.end(), 0xA5);
                s->pcm.writeOffset = static_cast<uint16_t>(PCM_BUFFER_SIZE - before);
                if (failing != 0) s->host.failCall(HostCall::WriteFile, failing);
            }
            const std::string where = std::to_string(before) + " bytes before the end, write " +
                                      std::to_string(failing) + " failing";
            for (const Granule& g : granules) {
                const RunResult expected = portable.run(g);
                ASSERT_EQ(fast.run(g), expected) << where;
                if (expected != RUN_OK) break;
            }
            ASSERT_EQ(fast.host.count(HostCall::WriteFile),
                      portable.host.count(HostCall::WriteFile))
                << where;
            expectSameState(portable, fast, where);
            if (HasFatalFailure()) return;
        }
    }
}

// The scaled granules of a stream, taken with the frame decoder's own steps
// in the decode run's order.
std::vector<Granule> decodedGranules(const std::vector<uint8_t>& stream) {
    TestHost host;
    host.putFile("DEMO.MP2", stream);
    std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
    StreamInfo info{};
    BitReader reader{};
    FrameData frame{};
    std::vector<Granule> granules;
    EXPECT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data()), RUN_OK);
    const uint8_t subbands = info.samplingIndex == 1 ? SUBBAND_LIMIT_48K : SUBBAND_LIMIT;
    setReadPosition(reader, 4, 0);
    for (;;) {
        EXPECT_EQ(readAllocation(reader, frame, subbands), RUN_OK);
        EXPECT_EQ(readScfsi(reader, frame), RUN_OK);
        EXPECT_EQ(readScaleFactors(reader, frame), RUN_OK);
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            EXPECT_EQ(readSampleCodes(reader, frame), RUN_OK);
            dequantizeGranule(frame);
            scaleGranule(frame, static_cast<uint8_t>(g / 4));
            Granule granule;
            std::memcpy(granule.samples, frame.samples, sizeof granule.samples);
            granules.push_back(granule);
        }
        if (findNextFrame(reader) != FRAME_FOUND) break;
    }
    return granules;
}

TEST_P(SynthesisPaths, BundledStreamsGiveTheSameSamples) {
    for (const fs::path& stream : bundledStreams()) {
        expectSameOutput(GetParam(), decodedGranules(readBinaryFile(stream.string())),
                         stream.filename().string());
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(AgainstPortable, SynthesisPaths, ::testing::ValuesIn(pathsUnderTest()),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return info.param.name;
                         });

// The whole program, on whatever path it chose, writes the DEMO.WAV that the
// portable path makes of the same granules.
TEST(ProgramOutput, EqualsThePortablePathForEveryBundledStream) {
    for (const fs::path& path : bundledStreams()) {
        const std::vector<uint8_t> stream = readBinaryFile(path.string());
        TestHost host;
        host.putFile("DEMO.MP2", stream);
        auto program = std::make_unique<Program>();
        ASSERT_EQ(runProgram(host, *program), EXIT_SUCCESS_CODE) << path;

        Synthesizer portable(synthesizeGranulePortable);
        std::vector<uint8_t> expected;
        for (const Granule& g : decodedGranules(stream)) {
            const unsigned start = portable.pcm.writeOffset;
            ASSERT_EQ(portable.run(g), RUN_OK);
            const std::vector<uint8_t> bytes = portable.granuleBytes(start);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        const std::vector<uint8_t>& wav = host.file("DEMO.WAV");
        ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + expected.size()) << path;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + WAV_HEADER_SIZE))
            << path.filename() << ": DEMO.WAV differs from the portable path's samples";
    }
}

}  // namespace
