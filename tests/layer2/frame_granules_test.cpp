// decodeFrame hands each granule on before it reads the next: seen through a
// recording synthesizeGranule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "layer2/layer2.h"
#include "tests/layer2/frame_input.h"
#include "tests/layer2/recording_synthesis.h"

namespace {

struct GranuleDecoding : FrameInput {
    SynthesisState synthesis{};
    PcmBuffer pcm{};

    explicit GranuleDecoding(const std::vector<uint8_t>& body,
                             uint16_t readLimit = INPUT_CHUNK_SIZE)
        : FrameInput(body, readLimit) {
        synthesisRecord = SynthesisRecord{};
        synthesisRecord.reader = &reader;
        synthesisRecord.inputHost = &host;
    }

    RunResult decode() { return decodeFrame(reader, frame, SUBBAND_LIMIT, synthesis, pcm); }

    static size_t bitsAt(const RecordedGranule& g) {
        return (g.bytePos - FIRST_HEADER.size()) * 8 + g.bitPos;
    }
};

constexpr size_t SIDE_BITS = 38 + 2 * 2 + 6 * 3 * 2;  // subbands 0 and 2, scfsi 0
constexpr size_t GRANULE_BITS = 3 * 4 + 5;            // 15 levels, 3 levels grouped
constexpr uint8_t SCALE_0[3] = {3, 0, 6};             // 1.0, 2.0, 0.5
constexpr uint8_t SCALE_2[3] = {0, 6, 3};

uint16_t codeOf(unsigned g, unsigned j) { return static_cast<uint16_t>((g + 5 * j) % 16); }
uint32_t groupedOf(unsigned g) { return (7 * g + 3) % 32; }  // 27 to 31 among them

// Subband 0: 15 levels, three 4-bit codes; subband 2: 3 levels, one grouped
// 5-bit code; each with three scale indices; granule g's codes are codeOf(g)
// and groupedOf(g).
BitWriter craftedFrame() {
    BitWriter bits;
    putAllocations(bits, {4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).put(0, 2).put(0, 2);
    for (uint8_t index : SCALE_0) bits.put(index, 6);
    for (uint8_t index : SCALE_2) bits.put(index, 6);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        for (unsigned j = 0; j < 3; ++j) bits.put(codeOf(g, j), 4);
        bits.put(groupedOf(g), 5);
    }
    return bits;
}

TEST(FrameGranules, EachGranuleIsHandedOnWithItsOwnCodesAndScaleBeforeTheNextIsRead) {
    GranuleDecoding d(padded(craftedFrame()));
    ASSERT_EQ(d.decode(), RUN_OK);
    ASSERT_EQ(synthesisRecord.granules.size(), GRANULES_PER_FRAME);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        SCOPED_TRACE(testing::Message() << "granule " << g);
        const RecordedGranule& granule = synthesisRecord.granules[g];
        EXPECT_EQ(GranuleDecoding::bitsAt(granule), SIDE_BITS + (g + 1) * GRANULE_BITS);
        uint16_t grouped[3];
        splitGroupedCode(groupedOf(g), 3, grouped);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(granule.samples[0][j],
                      fixMul(dequantizeSample(codeOf(g, j), ALLOC_TABLE[0][4]),
                             SCALE_FACTORS[SCALE_0[g / 4]]));
            EXPECT_EQ(granule.samples[2][j], fixMul(dequantizeSample(grouped[j], ALLOC_TABLE[2][1]),
                                                    SCALE_FACTORS[SCALE_2[g / 4]]));
            for (unsigned sb : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u})
                EXPECT_EQ(granule.samples[sb][j], 0) << "subband " << sb;
        }
    }
}

TEST(FrameGranules, AllZeroFrameStillHandsOnTwelveSilentGranules) {
    BitWriter bits;
    bits.zeros(38).put(0xFF, 8);
    GranuleDecoding d(padded(bits));
    ASSERT_EQ(d.decode(), RUN_OK);
    ASSERT_EQ(synthesisRecord.granules.size(), GRANULES_PER_FRAME);
    for (const RecordedGranule& granule : synthesisRecord.granules) {
        EXPECT_EQ(GranuleDecoding::bitsAt(granule), 38u);
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb)
            for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(granule.samples[sb][j], 0);
    }
}

TEST(FrameGranules, SynthesisFailureEndsTheFrameAtOnce) {
    GranuleDecoding d(padded(craftedFrame()));
    synthesisRecord.failingCall = 6;
    EXPECT_EQ(d.decode(), RUN_WRITE_FAILED);
    EXPECT_EQ(synthesisRecord.granules.size(), 6u);
    EXPECT_EQ(d.bitsRead(), SIDE_BITS + 6 * GRANULE_BITS);  // granule 6 is not read
}

TEST(FrameGranules, ReadFailureEndsTheFrameAtOnce) {
    // Reads of 16 bytes: the header and body bits 0 to 95, then bits 96 to
    // 223, then the failing read, made as soon as bit 223 is taken: in
    // granule 8, after eight granules were handed on.
    GranuleDecoding d(padded(craftedFrame()), 16);
    d.host.failCall(HostCall::ReadFile, 3);
    EXPECT_EQ(d.decode(), RUN_READ_FAILED);
    EXPECT_EQ((223 - SIDE_BITS) / GRANULE_BITS, 8u);
    EXPECT_EQ(synthesisRecord.granules.size(), 8u);
    EXPECT_EQ(d.host.count(HostCall::ReadFile), 3u);
}

TEST(FrameGranules, FrameCutShortIsDecodedToItsEnd) {
    std::vector<uint8_t> body = craftedFrame().bytes();
    body.resize(12);  // 96 bits: side information, granule 0, a part of granule 1
    GranuleDecoding d(body);
    EXPECT_EQ(d.decode(), RUN_OK);
    ASSERT_EQ(synthesisRecord.granules.size(), GRANULES_PER_FRAME);
    // From granule 2 on, every code is 0: the lowest level, scaled.
    const Fix24 lowest = dequantizeSample(0, ALLOC_TABLE[0][4]);
    const RecordedGranule& last = synthesisRecord.granules[11];
    for (unsigned j = 0; j < 3; ++j)
        EXPECT_EQ(last.samples[0][j], fixMul(lowest, SCALE_FACTORS[SCALE_0[2]]));
}

// Every kind of code in one frame: 15-bit and 9-bit codes (wider than one
// read of the reader takes three at once), 7-, 6-, 5- and 4-bit codes, the
// three grouped codes, silent subbands, every scfsi; codes drawn at random
// over their whole width, grouped values of levels^3 and above among them.
BitWriter everyKindOfCode() {
    const std::vector<uint8_t> allocations{15, 9, 3, 2, 1, 7, 0, 5, 4, 6, 0, 1};
    std::mt19937 random(11);
    BitWriter bits;
    putAllocations(bits, allocations);
    std::vector<unsigned> scaleCount;
    for (size_t sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        if (allocations[sb] == 0) continue;
        const uint32_t scfsi = sb % 4;
        bits.put(scfsi, 2);
        scaleCount.push_back(scfsi == 0 ? 3 : scfsi == 2 ? 1 : 2);
    }
    for (unsigned count : scaleCount)
        for (unsigned n = 0; n < count; ++n) bits.put(random() % 63, 6);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        for (size_t sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            if (allocations[sb] == 0) continue;
            const AllocEntry& q = ALLOC_TABLE[sb][allocations[sb]];
            for (unsigned c = 0; c < (q.codesPerTriplet == 3 ? 3u : 1u); ++c)
                bits.put(random() % (1u << q.bits), q.bits);
        }
    }
    return bits;
}

// decodeFrame's own steps one after the other, each granule handed to the
// recording synthesis as decodeFrame hands it.
RunResult decodeByTheSteps(GranuleDecoding& d) {
    RunResult result = readAllocation(d.reader, d.frame, SUBBAND_LIMIT);
    if (result == RUN_OK) result = readScfsi(d.reader, d.frame);
    if (result == RUN_OK) result = readScaleFactors(d.reader, d.frame);
    for (unsigned g = 0; g < GRANULES_PER_FRAME && result == RUN_OK; ++g) {
        result = readSampleCodes(d.reader, d.frame);
        if (result != RUN_OK) break;
        dequantizeGranule(d.frame);
        scaleGranule(d.frame, static_cast<uint8_t>(g / 4));
        result = synthesizeGranule(d.synthesis, d.frame.samples, d.pcm);
    }
    return result;
}

struct Decoded {
    RunResult result;
    std::vector<RecordedGranule> granules;
    BitReader reader;
    unsigned inputReads;
};

Decoded decodeWith(RunResult (*decode)(GranuleDecoding&), const std::vector<uint8_t>& body,
                   uint16_t readLimit, unsigned failingRead) {
    GranuleDecoding d(body, readLimit);
    if (failingRead) d.host.failCall(HostCall::ReadFile, failingRead);
    const RunResult result = decode(d);
    return {result, synthesisRecord.granules, d.reader, d.host.count(HostCall::ReadFile)};
}

// Chunk ends anywhere in the frame: before, in and after the side
// information, inside a granule's codes, exactly at a granule's last bit and
// just before or after it, and at every distance from a granule's start that
// the fast reading of a granule's codes must keep. The end of the input
// inside the frame, and reads of the next chunk that fail. At every granule
// handed on, decodeFrame stands where its steps one by one stand, has read the
// input as often, and hands on the same samples.
TEST(FrameGranules, ChunkEndsAnywhereAsTheStepsOneByOne) {
    struct Body { const char* what; std::vector<uint8_t> bytes; };
    const std::vector<uint8_t> crafted = craftedFrame().bytes();
    const std::vector<uint8_t> everyKind = everyKindOfCode().bytes();
    std::vector<Body> bodies;
    for (const auto& [name, bytes] : {std::pair{"crafted", crafted}, {"every kind", everyKind}}) {
        bodies.push_back({name, bytes});
        std::vector<uint8_t> padded = bytes;
        padded.resize(bytes.size() + 80, 0);
        bodies.push_back({name, padded});
        for (size_t cut : {size_t{1}, size_t{9}, bytes.size() / 2, bytes.size() - 1})
            bodies.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)});
    }
    std::vector<uint16_t> readLimits{INPUT_CHUNK_SIZE};
    for (uint16_t limit = 5; limit <= 100; ++limit) readLimits.push_back(limit);
    unsigned granulesAtAChunkStart = 0;
    for (const Body& body : bodies) {
        for (const uint16_t readLimit : readLimits) {
            for (const unsigned failingRead : {0u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message()
                             << body.what << " frame, " << body.bytes.size() << " bytes, reads of "
                             << readLimit << ", failing read " << failingRead);
                const Decoded steps = decodeWith(decodeByTheSteps, body.bytes, readLimit,
                                                 failingRead);
                const Decoded fast = decodeWith([](GranuleDecoding& d) { return d.decode(); },
                                                body.bytes, readLimit, failingRead);
                ASSERT_EQ(fast.result, steps.result);
                ASSERT_EQ(fast.granules.size(), steps.granules.size());
                for (size_t g = 0; g < steps.granules.size(); ++g) {
                    const RecordedGranule& a = fast.granules[g];
                    const RecordedGranule& b = steps.granules[g];
                    SCOPED_TRACE(testing::Message() << "granule " << g);
                    ASSERT_EQ(a.inputReads, b.inputReads);
                    ASSERT_EQ(a.state, b.state);
                    ASSERT_EQ(a.limit, b.limit);
                    ASSERT_EQ(a.bytePos, b.bytePos);
                    ASSERT_EQ(a.bitPos, b.bitPos);
                    ASSERT_EQ(std::memcmp(a.samples, b.samples, sizeof a.samples), 0);
                    if (b.bytePos == 0 && b.bitPos == 0 && b.inputReads > 1)
                        ++granulesAtAChunkStart;
                }
                ASSERT_EQ(fast.inputReads, steps.inputReads);
                ASSERT_EQ(fast.reader.state, steps.reader.state);
                ASSERT_EQ(fast.reader.bytePos, steps.reader.bytePos);
                ASSERT_EQ(fast.reader.bitPos, steps.reader.bitPos);
            }
        }
    }
    // Granules whose codes ended with the last bit of a chunk were among them.
    EXPECT_GT(granulesAtAChunkStart, 0u);
}

}  // namespace
