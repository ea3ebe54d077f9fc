// The frame decoder a granule at a time, with each kernel set: after
// decodeSideInformation, each decodeGranule reads that granule's codes and
// no more, and leaves that granule's samples, before the next is read.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "tests/layer2/frame_against_reference.h"
#include "tests/layer2/frame_input.h"
#include "tests/layer2/reference_frame.h"

namespace {

struct GranuleDecoding : FrameInput {
    GranuleDecoding(const std::vector<uint8_t>& body, const KernelSet& kernels,
                    uint16_t readLimit = INPUT_CHUNK_SIZE)
        : FrameInput(body, readLimit) {
        open(SUBBAND_LIMIT, kernels.requantizeGranule);
    }

    unsigned inputReads() const { return host.count(HostCall::ReadFile); }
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

// The samples of granule g of the crafted frame, worked out by the reference
// steps: subbands 0 and 2 with their codes and the scale factors of the
// granule's third of the frame, every other subband silent.
void expectCraftedGranule(const FrameData& frame, unsigned g) {
    uint16_t grouped[3];
    reference::splitGroupedCode(groupedOf(g), 3, grouped);
    for (unsigned j = 0; j < 3; ++j) {
        EXPECT_EQ(frame.samples[0][j],
                  fixMul(reference::dequantizeSample(codeOf(g, j), ALLOC_TABLE[0][4]),
                         SCALE_FACTORS[SCALE_0[g / 4]]));
        EXPECT_EQ(frame.samples[2][j],
                  fixMul(reference::dequantizeSample(grouped[j], ALLOC_TABLE[2][1]),
                         SCALE_FACTORS[SCALE_2[g / 4]]));
        for (unsigned sb : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u})
            EXPECT_EQ(frame.samples[sb][j], 0) << "subband " << sb;
    }
}

class FrameGranules : public KernelSetTest {};

INSTANTIATE_TEST_SUITE_P(KernelSets, FrameGranules, testing::ValuesIn(setsUnderTest(false)),
                         setNameOf);

TEST_P(FrameGranules, EachGranuleHasItsOwnCodesAndScaleBeforeTheNextIsRead) {
    GranuleDecoding d(padded(craftedFrame()), kernels());
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    EXPECT_EQ(d.bitsRead(), SIDE_BITS);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        SCOPED_TRACE(testing::Message() << "granule " << g);
        ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK);
        EXPECT_EQ(d.bitsRead(), SIDE_BITS + (g + 1) * GRANULE_BITS);
        EXPECT_EQ(d.reader.state, READ_OK);
        EXPECT_EQ(d.inputReads(), 1u);
        expectCraftedGranule(d.frame, g);
    }
}

TEST_P(FrameGranules, AllZeroFrameStillGivesTwelveSilentGranules) {
    BitWriter bits;
    bits.zeros(38).put(0xFF, 8);
    GranuleDecoding d(padded(bits), kernels());
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        SCOPED_TRACE(testing::Message() << "granule " << g);
        ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK);
        EXPECT_EQ(d.bitsRead(), 38u);
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            for (unsigned j = 0; j < 3; ++j) {
                EXPECT_EQ(d.frame.codes[sb][j], 0);
                EXPECT_EQ(d.frame.samples[sb][j], 0);
            }
        }
    }
}

TEST_P(FrameGranules, ReadFailureEndsTheGranuleThatMeetsIt) {
    // Reads of 16 bytes: the header and body bits 0 to 95, then bits 96 to
    // 223, then the failing read, made as soon as bit 223 is taken: in
    // granule 8, after eight whole granules.
    GranuleDecoding d(padded(craftedFrame()), kernels(), 16);
    d.host.failCall(HostCall::ReadFile, 3);
    ASSERT_EQ((223 - SIDE_BITS) / GRANULE_BITS, 8u);
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    for (unsigned g = 0; g < 8; ++g) {
        SCOPED_TRACE(testing::Message() << "granule " << g);
        ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK);
        EXPECT_EQ(d.reader.state, READ_OK);
        expectCraftedGranule(d.frame, g);
    }
    EXPECT_EQ(d.inputReads(), 2u);
    EXPECT_EQ(decodeGranule(d.reader, d.frame, 8), RUN_READ_FAILED);
    EXPECT_EQ(d.reader.state, READ_FAILED);
    EXPECT_EQ(d.inputReads(), 3u);
}

TEST_P(FrameGranules, FrameCutShortIsDecodedToItsEnd) {
    std::vector<uint8_t> body = craftedFrame().bytes();
    body.resize(12);  // 96 bits: side information, granule 0, a bit of granule 1
    GranuleDecoding d(body, kernels());
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    ASSERT_EQ(decodeGranule(d.reader, d.frame, 0), RUN_OK);
    EXPECT_EQ(d.reader.state, READ_OK);
    expectCraftedGranule(d.frame, 0);
    ASSERT_EQ(decodeGranule(d.reader, d.frame, 1), RUN_OK);
    EXPECT_EQ(d.reader.state, READ_END_OF_INPUT);
    // From granule 2 on, every code is 0: the lowest level, scaled.
    const Fix24 lowest0 = reference::dequantizeSample(0, ALLOC_TABLE[0][4]);
    const Fix24 lowest2 = reference::dequantizeSample(0, ALLOC_TABLE[2][1]);
    for (unsigned g = 2; g < GRANULES_PER_FRAME; ++g) {
        SCOPED_TRACE(testing::Message() << "granule " << g);
        ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK);
        EXPECT_EQ(d.reader.state, READ_END_OF_INPUT);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(d.frame.samples[0][j], fixMul(lowest0, SCALE_FACTORS[SCALE_0[g / 4]]));
            EXPECT_EQ(d.frame.samples[2][j], fixMul(lowest2, SCALE_FACTORS[SCALE_2[g / 4]]));
        }
    }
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

// Chunk ends anywhere in the frame: before, in and after the side
// information, inside a granule's codes, exactly at a granule's last bit and
// just before or after it, and at every distance from a granule's start that
// the fast reading of a granule's codes must keep. The end of the input
// inside the frame, and reads of the next chunk that fail. After the side
// information and after every granule, the decoder stands where the
// reference steps stand, has read the input as often, and holds the same
// samples.
TEST_P(FrameGranules, ChunkEndsAnywhereAsTheReferenceSteps) {
    struct Body {
        const char* what;
        std::vector<uint8_t> bytes;
    };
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
                GranuleDecoding decoder(body.bytes, kernels(), readLimit);
                GranuleDecoding steps(body.bytes, kernels(), readLimit);
                if (failingRead) {
                    decoder.host.failCall(HostCall::ReadFile, failingRead);
                    steps.host.failCall(HostCall::ReadFile, failingRead);
                }
                const std::vector<StepRecord> expected = decodeByReference(steps);
                expectSameSteps(decodeByDecoder(decoder), expected);
                if (HasFailure()) return;
                for (size_t s = 1; s < expected.size(); ++s) {
                    const StepRecord& granule = expected[s];
                    if (granule.result == RUN_OK && granule.bytePos == 0 && granule.bitPos == 0 &&
                        granule.inputReads > 1)
                        ++granulesAtAChunkStart;
                }
            }
        }
    }
    // Granules whose codes ended with the last bit of a chunk were among them.
    EXPECT_GT(granulesAtAChunkStart, 0u);
}

}  // namespace
