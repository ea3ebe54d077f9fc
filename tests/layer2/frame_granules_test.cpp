// decodeFrame hands each granule on before it reads the next: seen through a
// recording synthesizeGranule.
#include <gtest/gtest.h>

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

}  // namespace
