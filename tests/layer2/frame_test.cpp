// The frame decoding rules worked out by hand: first the reference steps
// (reference_frame.h) against hand-worked values, one step at a time; then
// the decoder, decodeSideInformation and decodeGranule with each kernel set,
// on whole frames built around the same values, against those values and
// against the reference steps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "tests/layer2/frame_against_reference.h"
#include "tests/layer2/frame_input.h"
#include "tests/layer2/reference_frame.h"

namespace {

using reference::dequantizeSample;

// floor(numerator / denominator x 2^24): a fraction in Fix24 rounded down.
Fix24 fixFloor(int64_t numerator, int64_t denominator) {
    const int64_t scaled = numerator * FIX24_ONE;
    int64_t q = scaled / denominator;
    if (scaled % denominator != 0 && scaled < 0) --q;
    return static_cast<Fix24>(q);
}

// The allocation of subband 0 that selects the quantizer with the given levels.
uint8_t allocationWithLevels(uint16_t levels) {
    for (uint8_t a = 1; a < ALLOC_ROW_LENGTH; ++a)
        if (ALLOC_TABLE[0][a].levels == levels) return a;
    throw std::logic_error("no quantizer with these levels");
}

// The quantizer of subband 0 with the given levels.
const AllocEntry& quantizerWithLevels(uint16_t levels) {
    return ALLOC_TABLE[0][allocationWithLevels(levels)];
}

// The side information of a frame whose subbands with samples each send one
// scale index (scfsi 2), the same in all: allocations of every subband the
// stream carries, then the scfsi, then the indices.
BitWriter& putOneScaleIndexEach(BitWriter& bits, const std::vector<uint8_t>& allocations,
                                uint8_t scaleIndex) {
    putAllocations(bits, allocations);
    for (uint8_t a : allocations)
        if (a != 0) bits.put(2, 2);
    for (uint8_t a : allocations)
        if (a != 0) bits.put(scaleIndex, 6);
    return bits;
}

// The 12 allocation fields of a 32 kHz frame with samples in subband 0 alone.
std::vector<uint8_t> onlySubband0(uint8_t allocation) {
    std::vector<uint8_t> allocations(SUBBAND_LIMIT, 0);
    allocations[0] = allocation;
    return allocations;
}

// --- Reference steps: grouped codes ------------------------------------------

struct GroupedCase {
    uint8_t allocation;  // in subband 0: 1 = 3 levels, 2 = 5, 3 = 9
    uint32_t value;
    uint16_t codes[3];
};

// The first code is the lowest digit in base levels; values of levels^3 and
// above are split by the same rule.
constexpr GroupedCase GROUPED_CASES[] = {
    {1, 0, {0, 0, 0}},  {1, 5, {2, 1, 0}},   {1, 26, {2, 2, 2}},   {1, 27, {0, 0, 0}},
    {1, 31, {1, 1, 0}}, {2, 7, {2, 1, 0}},   {2, 124, {4, 4, 4}},  {2, 127, {2, 0, 0}},
    {3, 11, {2, 1, 0}}, {3, 728, {8, 8, 8}}, {3, 1023, {6, 5, 3}},
};

TEST(GroupedCode, SplitsIntoDigitsOfBaseLevelsLowestFirst) {
    for (const GroupedCase& c : GROUPED_CASES) {
        const AllocEntry& quantizer = ALLOC_TABLE[0][c.allocation];
        SCOPED_TRACE(testing::Message() << c.value << " of " << quantizer.levels << " levels");
        uint16_t codes[3] = {99, 99, 99};
        reference::splitGroupedCode(c.value, quantizer.levels, codes);
        EXPECT_EQ(codes[0], c.codes[0]);
        EXPECT_EQ(codes[1], c.codes[1]);
        EXPECT_EQ(codes[2], c.codes[2]);
    }
}

TEST(GroupedCode, IsReadAsOneCodeOfTheEntrysWidth) {
    for (const GroupedCase& c : GROUPED_CASES) {
        const AllocEntry& quantizer = ALLOC_TABLE[0][c.allocation];
        SCOPED_TRACE(testing::Message() << c.value << " of " << quantizer.levels << " levels");
        BitWriter bits;
        bits.put(c.value, quantizer.bits).put(0x3FF, 10);  // set bits that are not its
        FrameInput in(padded(bits));
        std::memset(in.frame.allocation, 0, sizeof in.frame.allocation);
        in.frame.allocation[0] = c.allocation;
        ASSERT_EQ(reference::readSampleCodes(in.reader, in.frame), RUN_OK);
        EXPECT_EQ(in.bitsRead(), quantizer.bits);
        EXPECT_EQ(in.frame.codes[0][0], c.codes[0]);
        EXPECT_EQ(in.frame.codes[0][1], c.codes[1]);
        EXPECT_EQ(in.frame.codes[0][2], c.codes[2]);
    }
}

// --- Reference steps: ungrouped codes ----------------------------------------

// Subband 0: 32767 levels, three 15-bit codes; subband 2: 127 levels, 7 bits.
constexpr uint8_t UNGROUPED_ALLOCATIONS[3] = {15, 0, 7};
constexpr uint16_t UNGROUPED_CODES[3][3] = {{0x7FFF, 16384, 1}, {0, 0, 0}, {100, 0, 127}};
constexpr size_t UNGROUPED_BITS = 3 * 15 + 3 * 7;

BitWriter& putUngroupedCodes(BitWriter& bits) {
    for (unsigned j = 0; j < 3; ++j) bits.put(UNGROUPED_CODES[0][j], 15);
    for (unsigned j = 0; j < 3; ++j) bits.put(UNGROUPED_CODES[2][j], 7);
    return bits;
}

TEST(SampleCodes, UngroupedCodesKeepAllTheirBitsInOrder) {
    BitWriter bits;
    putUngroupedCodes(bits);
    FrameInput in(padded(bits));
    std::memset(in.frame.allocation, 0, sizeof in.frame.allocation);
    for (unsigned sb = 0; sb < 3; ++sb) in.frame.allocation[sb] = UNGROUPED_ALLOCATIONS[sb];
    ASSERT_EQ(reference::readSampleCodes(in.reader, in.frame), RUN_OK);
    EXPECT_EQ(in.bitsRead(), UNGROUPED_BITS);
    for (unsigned sb = 0; sb < 3; ++sb)
        for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(in.frame.codes[sb][j], UNGROUPED_CODES[sb][j]);
}

// A frame whose subband 0 has 32,767 levels and one scale factor, cut short
// by the end of the input: 72 bits, 46 of side information, the first code
// (0x5555) and 11 bits of the second (0x7FFF).
std::vector<uint8_t> cutAfterElevenBitsOfTheSecondCode() {
    BitWriter bits;
    putAllocations(bits, onlySubband0(15)).put(2, 2).put(3, 6);
    bits.put(0x5555, 15).put(0x7FFF, 15);
    std::vector<uint8_t> body = bits.bytes();
    body.resize(9);
    return body;
}

// At the end of the input a code keeps the bits that were there, with zeros
// for the missing ones, and every code after it is 0.
TEST(SampleCodes, EndOfInputGivesTheBitsThatWereThereThenZeros) {
    const std::vector<uint8_t> body = cutAfterElevenBitsOfTheSecondCode();
    FrameInput in(body);
    ASSERT_EQ(reference::readAllocation(in.reader, in.frame, SUBBAND_LIMIT), RUN_OK);
    ASSERT_EQ(reference::readScfsi(in.reader, in.frame), RUN_OK);
    ASSERT_EQ(reference::readScaleFactors(in.reader, in.frame), RUN_OK);
    EXPECT_EQ(reference::readSampleCodes(in.reader, in.frame), RUN_OK);
    EXPECT_EQ(in.reader.state, READ_END_OF_INPUT);
    EXPECT_EQ(in.frame.codes[0][0], 0x5555);
    EXPECT_EQ(in.frame.codes[0][1], 0x7FF0);
    EXPECT_EQ(in.frame.codes[0][2], 0);
}

// --- Reference steps: requantization -------------------------------------------

struct WorkedValue {
    uint16_t levels, code;
    Fix24 sample;
    int64_t numerator, denominator;  // the fraction it stands for
};

// The requantized codes are the fractions rounded down, except where C itself
// was rounded up: 4/5 and 8/9 come out one unit above.
constexpr WorkedValue WORKED_VALUES[] = {
    {3, 0, -11184811, -2, 3},
    {3, 1, 0, 0, 1},
    {3, 2, 11184810, 2, 3},
    {5, 0, -13421773, -4, 5},
    {5, 1, -6710887, -2, 5},
    {5, 2, 0, 0, 1},
    {5, 3, 6710886, 2, 5},
    {5, 4, 13421773, 4, 5},
    {9, 0, -14913081, -8, 9},
    {9, 4, 0, 0, 1},
    {9, 8, 14913081, 8, 9},
    {15, 0, -15658735, -14, 15},
    {15, 7, 0, 0, 1},
    {15, 14, 15658734, 14, 15},
    {15, 15, 17895697, 16, 15},
    {511, 0, -16744384, -510, 511},
    {511, 255, 0, 0, 1},
    {511, 256, 65664, 2, 511},
    {511, 510, 16744383, 510, 511},
    {32767, 0, -16776704, -32766, 32767},
    {32767, 16383, 0, 0, 1},
    {32767, 16384, 1024, 2, 32767},
    {32767, 32766, 16776703, 32766, 32767},
};

TEST(Dequantize, WorkedValues) {
    for (const WorkedValue& w : WORKED_VALUES) {
        SCOPED_TRACE(testing::Message() << "code " << w.code << " of " << w.levels << " levels");
        const Fix24 sample = dequantizeSample(w.code, quantizerWithLevels(w.levels));
        EXPECT_EQ(sample, w.sample);
        const Fix24 roundedDown = fixFloor(w.numerator, w.denominator);
        EXPECT_TRUE(sample == roundedDown || sample == roundedDown + 1) << roundedDown;
    }
}

TEST(Dequantize, RoundsTowardsMinusInfinity) {
    const AllocEntry& three = quantizerWithLevels(3);
    EXPECT_EQ(dequantizeSample(0, three), -11184811);
    EXPECT_EQ(dequantizeSample(2, three), 11184810);
}

TEST(Dequantize, GranuleUsesEachSubbandsQuantizerAndSilencesTheUnallocated) {
    FrameData frame;
    std::memset(&frame, 0xA5, sizeof frame);
    std::memset(frame.allocation, 0, sizeof frame.allocation);
    frame.allocation[0] = 4;  // 15 levels
    frame.allocation[3] = 1;  // 3 levels
    const uint16_t codes[3] = {0, 14, 15};
    for (unsigned j = 0; j < 3; ++j) frame.codes[0][j] = codes[j];
    for (unsigned j = 0; j < 3; ++j) frame.codes[3][j] = static_cast<uint16_t>(j);
    reference::dequantizeGranule(frame);
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        for (unsigned j = 0; j < 3; ++j) {
            SCOPED_TRACE(testing::Message() << "subband " << sb << ", sample " << j);
            Fix24 expected = 0;
            if (sb == 0) expected = dequantizeSample(codes[j], quantizerWithLevels(15));
            if (sb == 3)
                expected = dequantizeSample(static_cast<uint16_t>(j), quantizerWithLevels(3));
            EXPECT_EQ(frame.samples[sb][j], expected);
        }
    }
    EXPECT_EQ(frame.samples[0][2], fixFloor(16, 15));
}

// --- Reference steps: scaling --------------------------------------------------

TEST(Scale, PartSelectsTheScaleElementOfEveryThirdOfTheFrame) {
    for (uint8_t part = 0; part < 3; ++part) {
        SCOPED_TRACE(testing::Message() << "part " << int{part});
        FrameData frame{};
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            frame.scaleIndex[sb][0] = 0;                                       // 2.0
            frame.scaleIndex[sb][1] = 3;                                       // 1.0
            frame.scaleIndex[sb][2] = SILENT_SCALE_INDEX;                      // 0
            for (unsigned j = 0; j < 3; ++j) frame.samples[sb][j] = 12582912;  // 0.75
        }
        reference::scaleGranule(frame, part);
        const Fix24 expected[3] = {25165824, 12582912, 0};
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb)
            for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(frame.samples[sb][j], expected[part]);
    }
}

TEST(Scale, ProductIsRoundedTowardsMinusInfinity) {
    FrameData frame{};
    frame.scaleIndex[0][0] = 1;  // 26632170: 1.587...
    frame.samples[0][0] = 1;
    frame.samples[0][1] = -1;
    frame.samples[0][2] = -FIX24_ONE;
    reference::scaleGranule(frame, 0);
    EXPECT_EQ(frame.samples[0][0], 1);
    EXPECT_EQ(frame.samples[0][1], -2);
    EXPECT_EQ(frame.samples[0][2], -26632170);
}

// --- Reference steps: side information --------------------------------------

struct AllocationCase {
    const char* what;
    uint8_t subbands;                  // the stream's
    std::vector<uint8_t> allocations;  // of every subband the stream carries
    size_t bits;
};

const AllocationCase ALLOCATION_CASES[] = {
    {"four bits in subbands 0 and 1, three after",
     SUBBAND_LIMIT,
     {15, 9, 7, 6, 5, 4, 3, 2, 1, 0, 7, 3},
     38},
    {"48 kHz streams read eight fields", SUBBAND_LIMIT_48K, {1, 15, 7, 0, 2, 3, 4, 5}, 26},
};

TEST(SideInfo, AllocationFieldsAreFourBitsInSubbands0And1AndThreeAfter) {
    for (const AllocationCase& c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.what);
        BitWriter bits;
        putAllocations(bits, c.allocations).put(0xFFFF, 16);
        FrameInput in(padded(bits));
        ASSERT_EQ(reference::readAllocation(in.reader, in.frame, c.subbands), RUN_OK);
        EXPECT_EQ(in.bitsRead(), c.bits);
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            EXPECT_EQ(in.frame.allocation[sb], sb < c.allocations.size() ? c.allocations[sb] : 0)
                << "subband " << sb;
        }
    }
}

TEST(SideInfo, ScfsiIsReadOnlyForSubbandsWithSamples) {
    BitWriter bits;
    bits.put(2, 2).put(1, 2).put(3, 2);
    FrameInput in(padded(bits));
    std::memset(in.frame.allocation, 0, sizeof in.frame.allocation);
    in.frame.allocation[1] = 5;
    in.frame.allocation[4] = 1;
    in.frame.allocation[11] = 7;
    ASSERT_EQ(reference::readScfsi(in.reader, in.frame), RUN_OK);
    EXPECT_EQ(in.bitsRead(), 6u);
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const uint8_t expected = sb == 1 ? 2 : sb == 4 ? 1 : sb == 11 ? 3 : 0;
        EXPECT_EQ(in.frame.scfsi[sb], expected) << "subband " << sb;
    }
}

struct ScfsiCase {
    uint8_t scfsi;
    std::vector<uint32_t> valuesRead;
    uint8_t elements[3];
};

const ScfsiCase SCFSI_CASES[] = {
    {0, {10, 20, 30}, {10, 20, 30}},
    {1, {10, 20}, {10, 10, 20}},
    {2, {10}, {10, 10, 10}},
    {3, {10, 20}, {10, 20, 20}},
};

TEST(SideInfo, ScfsiDecidesHowManyScaleIndicesAreReadAndWhereTheyGo) {
    for (const ScfsiCase& c : SCFSI_CASES) {
        SCOPED_TRACE(testing::Message() << "scfsi " << int{c.scfsi});
        BitWriter bits;
        for (uint32_t v : c.valuesRead) bits.put(v, 6);
        bits.put(0x3F, 6).put(0x3F, 6);  // what follows is not the subband's
        FrameInput in(padded(bits));
        std::memset(in.frame.allocation, 0, sizeof in.frame.allocation);
        std::memset(in.frame.scfsi, 0, sizeof in.frame.scfsi);
        in.frame.allocation[2] = 1;
        in.frame.scfsi[2] = c.scfsi;
        ASSERT_EQ(reference::readScaleFactors(in.reader, in.frame), RUN_OK);
        EXPECT_EQ(in.bitsRead(), 6 * c.valuesRead.size());
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            for (unsigned j = 0; j < 3; ++j) {
                const uint8_t expected = sb == 2 ? c.elements[j] : SILENT_SCALE_INDEX;
                EXPECT_EQ(in.frame.scaleIndex[sb][j], expected)
                    << "subband " << sb << "[" << j << "]";
            }
        }
    }
}

// --- The decoder, with each kernel set ----------------------------------------

// A frame decoded as the decode run decodes it, the frame record opened for
// the stream's subbands and the kernel set's requantization.
struct FrameDecoding : FrameInput {
    unsigned granulesDecoded = 0;

    FrameDecoding(const std::vector<uint8_t>& body, const KernelSet& kernels,
                  uint8_t subbandCount = SUBBAND_LIMIT, uint16_t readLimit = INPUT_CHUNK_SIZE)
        : FrameInput(body, readLimit) {
        open(subbandCount, kernels.requantizeGranule);
    }

    // The side information and the twelve granules, up to the first failure.
    RunResult decode() {
        RunResult result = decodeSideInformation(reader, frame);
        for (unsigned g = 0; g < GRANULES_PER_FRAME && result == RUN_OK; ++g) {
            result = decodeGranule(reader, frame, g);
            if (result == RUN_OK) ++granulesDecoded;
        }
        return result;
    }

    void expectSilent(unsigned sb) const {
        SCOPED_TRACE(testing::Message() << "subband " << sb);
        EXPECT_EQ(frame.allocation[sb], 0);
        EXPECT_EQ(frame.scfsi[sb], 0);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(frame.scaleIndex[sb][j], SILENT_SCALE_INDEX);
            EXPECT_EQ(frame.codes[sb][j], 0);
            EXPECT_EQ(frame.samples[sb][j], 0);
        }
    }
};

class DecodeFrame : public KernelSetTest {};

INSTANTIATE_TEST_SUITE_P(KernelSets, DecodeFrame, testing::ValuesIn(setsUnderTest(false)),
                         setNameOf);

// A grouped code in granule 0 of subband 0, scale factor 1.0: read as one
// code of the entry's width, split lowest digit first, each code requantized.
TEST_P(DecodeFrame, GroupedCodesAreReadAsOneCodeOfTheEntrysWidth) {
    for (const GroupedCase& c : GROUPED_CASES) {
        const AllocEntry& quantizer = ALLOC_TABLE[0][c.allocation];
        SCOPED_TRACE(testing::Message() << c.value << " of " << quantizer.levels << " levels");
        BitWriter bits;
        putOneScaleIndexEach(bits, onlySubband0(c.allocation), 3);
        const size_t sideBits = bits.bitCount();
        bits.put(c.value, quantizer.bits).put(0x3FF, 10);
        FrameDecoding d(padded(bits), kernels());
        ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
        EXPECT_EQ(d.bitsRead(), sideBits);
        ASSERT_EQ(decodeGranule(d.reader, d.frame, 0), RUN_OK);
        EXPECT_EQ(d.bitsRead(), sideBits + quantizer.bits);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(d.frame.codes[0][j], c.codes[j]);
            EXPECT_EQ(d.frame.samples[0][j], dequantizeSample(c.codes[j], quantizer));
        }
        expectFrameAsReference(padded(bits), kernels());
    }
}

TEST_P(DecodeFrame, UngroupedCodesKeepAllTheirBitsInOrder) {
    std::vector<uint8_t> allocations(SUBBAND_LIMIT, 0);
    for (unsigned sb = 0; sb < 3; ++sb) allocations[sb] = UNGROUPED_ALLOCATIONS[sb];
    BitWriter bits;
    putOneScaleIndexEach(bits, allocations, 3);
    const size_t sideBits = bits.bitCount();
    putUngroupedCodes(bits);
    FrameDecoding d(padded(bits), kernels());
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    ASSERT_EQ(decodeGranule(d.reader, d.frame, 0), RUN_OK);
    EXPECT_EQ(d.bitsRead(), sideBits + UNGROUPED_BITS);
    for (unsigned sb = 0; sb < 3; ++sb) {
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(d.frame.codes[sb][j], UNGROUPED_CODES[sb][j]);
            const Fix24 expected =
                allocations[sb] == 0
                    ? 0
                    : dequantizeSample(UNGROUPED_CODES[sb][j], ALLOC_TABLE[sb][allocations[sb]]);
            EXPECT_EQ(d.frame.samples[sb][j], expected);
        }
    }
    expectFrameAsReference(padded(bits), kernels());
}

// Every worked value as the code of all three samples of subband 0 in every
// granule, with scale factors 1.0, 1.587... and 2.0 for the three thirds of
// the frame: the worked value itself, then the products rounded down.
TEST_P(DecodeFrame, WorkedValuesAreTheRequantizedSamplesScaledByEachThird) {
    constexpr uint8_t SCALE_INDICES[3] = {3, 1, 0};
    for (const WorkedValue& w : WORKED_VALUES) {
        SCOPED_TRACE(testing::Message() << "code " << w.code << " of " << w.levels << " levels");
        const uint8_t allocation = allocationWithLevels(w.levels);
        const AllocEntry& quantizer = ALLOC_TABLE[0][allocation];
        BitWriter bits;
        putAllocations(bits, onlySubband0(allocation)).put(0, 2);
        for (uint8_t index : SCALE_INDICES) bits.put(index, 6);
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (quantizer.codesPerTriplet == 3) {
                for (unsigned j = 0; j < 3; ++j) bits.put(w.code, quantizer.bits);
            } else {
                const uint32_t n = quantizer.levels;
                bits.put(w.code * (1 + n + n * n), quantizer.bits);
            }
        }
        const Fix24 expected[3] = {w.sample, fixMul(w.sample, SCALE_FACTORS[1]), 2 * w.sample};
        FrameDecoding d(padded(bits), kernels());
        ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            SCOPED_TRACE(testing::Message() << "granule " << g);
            ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK);
            for (unsigned j = 0; j < 3; ++j) {
                EXPECT_EQ(d.frame.codes[0][j], w.code);
                EXPECT_EQ(d.frame.samples[0][j], expected[g / 4]);
            }
        }
        expectFrameAsReference(padded(bits), kernels());
    }
}

// The allocation fields of every subband the stream carries, then for each
// subband with samples scfsi 2 and one scale index, its own number.
TEST_P(DecodeFrame, AllocationFieldsAreReadForTheStreamsSubbands) {
    for (const AllocationCase& c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.what);
        BitWriter bits;
        putAllocations(bits, c.allocations);
        size_t withSamples = 0;
        for (uint8_t a : c.allocations) {
            if (a == 0) continue;
            bits.put(2, 2);
            ++withSamples;
        }
        for (size_t sb = 0; sb < c.allocations.size(); ++sb)
            if (c.allocations[sb] != 0) bits.put(static_cast<uint32_t>(sb), 6);
        const size_t expectedBits = c.bits + withSamples * (2 + 6);
        bits.put(0xFFFFFFFF, 32);  // a set bit after the side information is not read
        FrameDecoding d(padded(bits), kernels(), c.subbands);
        ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
        EXPECT_EQ(d.bitsRead(), expectedBits);
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            SCOPED_TRACE(testing::Message() << "subband " << sb);
            const uint8_t allocation = sb < c.allocations.size() ? c.allocations[sb] : 0;
            EXPECT_EQ(d.frame.allocation[sb], allocation);
            EXPECT_EQ(d.frame.scfsi[sb], allocation == 0 ? 0 : 2);
            for (unsigned j = 0; j < 3; ++j)
                EXPECT_EQ(d.frame.scaleIndex[sb][j], allocation == 0 ? SILENT_SCALE_INDEX : sb);
        }
        expectFrameAsReference(padded(bits), kernels(), {.subbands = c.subbands});
    }
}

TEST_P(DecodeFrame, ScfsiDecidesHowManyScaleIndicesAreReadAndWhereTheyGo) {
    for (const ScfsiCase& c : SCFSI_CASES) {
        SCOPED_TRACE(testing::Message() << "scfsi " << int{c.scfsi});
        BitWriter bits;
        putAllocations(bits, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).put(c.scfsi, 2);
        for (uint32_t v : c.valuesRead) bits.put(v, 6);
        const size_t sideBits = bits.bitCount();
        bits.put(0x3F, 6).put(0x3F, 6);  // what follows is not the subband's
        FrameDecoding d(padded(bits), kernels());
        ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
        EXPECT_EQ(d.bitsRead(), sideBits);
        EXPECT_EQ(sideBits, 38 + 2 + 6 * c.valuesRead.size());
        for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
            EXPECT_EQ(d.frame.scfsi[sb], sb == 2 ? c.scfsi : 0) << "subband " << sb;
            for (unsigned j = 0; j < 3; ++j) {
                const uint8_t expected = sb == 2 ? c.elements[j] : SILENT_SCALE_INDEX;
                EXPECT_EQ(d.frame.scaleIndex[sb][j], expected)
                    << "subband " << sb << "[" << j << "]";
            }
        }
        expectFrameAsReference(padded(bits), kernels());
    }
}

TEST_P(DecodeFrame, AllZeroAllocationsReadThirtyEightBitsAndNothingMore) {
    BitWriter bits;
    bits.zeros(38).put(0xFFFFFFFF, 32);  // a set bit after the audio data is not read
    FrameDecoding d(padded(bits), kernels());
    ASSERT_EQ(d.decode(), RUN_OK);
    EXPECT_EQ(d.bitsRead(), 38u);
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) d.expectSilent(sb);
    expectFrameAsReference(padded(bits), kernels());
}

TEST_P(DecodeFrame, FortyEightKHzFrameLeavesSubbands8To11Silent) {
    BitWriter bits;
    putAllocations(bits, {0, 0, 0, 0, 0, 0, 0, 1});  // only subband 7: 3 levels
    bits.put(2, 2).put(5, 6);                        // scfsi 2, one scale index
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) bits.put(26, 5);
    bits.put(0xFFFFFFFF, 32);
    FrameDecoding d(padded(bits), kernels(), SUBBAND_LIMIT_48K);
    ASSERT_EQ(d.decode(), RUN_OK);
    EXPECT_EQ(d.bitsRead(), 26u + 2 + 6 + 12 * 5);
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb)
        if (sb != 7) d.expectSilent(sb);
    EXPECT_EQ(d.frame.allocation[7], 1);
    for (unsigned j = 0; j < 3; ++j) {
        EXPECT_EQ(d.frame.scaleIndex[7][j], 5);
        EXPECT_EQ(d.frame.codes[7][j], 2);
        EXPECT_EQ(d.frame.samples[7][j], fixMul(fixFloor(2, 3), SCALE_FACTORS[5]));
    }
    expectFrameAsReference(padded(bits), kernels(), {.subbands = SUBBAND_LIMIT_48K});
}

// Side information of four subbands in stream order (all allocations, then all
// scfsi, then all scale indices), twelve granules, and set bits after them.
// What the frame leaves is its last granule, scaled with scale element 2.
TEST_P(DecodeFrame, CraftedFrameIsReadInStreamOrder) {
    BitWriter bits;
    putAllocations(bits, {15, 3, 1, 0, 0, 0, 0, 7, 0, 0, 0, 0});
    bits.put(1, 2).put(2, 2).put(3, 2).put(0, 2);  // scfsi of subbands 0, 1, 2, 7
    bits.put(3, 6).put(0, 6);                      // subband 0: 3, 3, 0
    bits.put(1, 6);                                // subband 1: 1, 1, 1
    bits.put(63, 6).put(6, 6);                     // subband 2: 63, 6, 6
    bits.put(0, 6).put(3, 6).put(62, 6);           // subband 7: 0, 3, 62
    for (unsigned g = 0; g < GRANULES_PER_FRAME - 1; ++g)
        bits.put(0x5555, 15)
            .put(0x2AAA, 15)
            .put(0x7FFF, 15)
            .put(1000, 10)
            .put(27, 5)
            .put(127, 7)
            .put(1, 7)
            .put(64, 7);
    bits.put(0, 15).put(16383, 15).put(16384, 15);  // granule 11, subband 0
    bits.put(1023, 10);                             // subband 1: 6, 5, 3
    bits.put(31, 5);                                // subband 2: 1, 1, 0
    bits.put(0, 7).put(63, 7).put(126, 7);          // subband 7
    const size_t frameBits = bits.bitCount();
    bits.put(0xFFFFFFFF, 32);
    FrameDecoding d(padded(bits), kernels());
    ASSERT_EQ(d.decode(), RUN_OK);
    EXPECT_EQ(d.bitsRead(), frameBits);
    EXPECT_EQ(d.reader.state, READ_OK);

    const uint8_t scfsi[4] = {1, 2, 3, 0};
    const uint8_t scaleIndex[4][3] = {{3, 3, 0}, {1, 1, 1}, {63, 6, 6}, {0, 3, 62}};
    const uint16_t codes[4][3] = {{0, 16383, 16384}, {6, 5, 3}, {1, 1, 0}, {0, 63, 126}};
    const unsigned subbands[4] = {0, 1, 2, 7};
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned sb = subbands[i];
        SCOPED_TRACE(testing::Message() << "subband " << sb);
        EXPECT_EQ(d.frame.scfsi[sb], scfsi[i]);
        const AllocEntry& quantizer = ALLOC_TABLE[sb][d.frame.allocation[sb]];
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(d.frame.scaleIndex[sb][j], scaleIndex[i][j]);
            EXPECT_EQ(d.frame.codes[sb][j], codes[i][j]);
            EXPECT_EQ(d.frame.samples[sb][j], fixMul(dequantizeSample(codes[i][j], quantizer),
                                                     SCALE_FACTORS[scaleIndex[i][2]]));
        }
    }
    EXPECT_EQ(d.frame.samples[0][0], 2 * fixFloor(-32766, 32767));
    for (unsigned sb : {3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u}) d.expectSilent(sb);
    expectFrameAsReference(padded(bits), kernels());
}

TEST_P(DecodeFrame, ReadFailureStopsTheFrame) {
    BitWriter bits;
    putAllocations(bits, onlySubband0(15)).put(2, 2).put(3, 6);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) bits.put(1, 15).put(2, 15).put(3, 15);
    // Reads of 16 bytes: the header and 12 bytes of the body, 16 more, then
    // the failing read, due in granule 3.
    FrameDecoding d(padded(bits), kernels(), SUBBAND_LIMIT, 16);
    d.host.failCall(HostCall::ReadFile, 3);
    EXPECT_EQ(d.decode(), RUN_READ_FAILED);
    EXPECT_EQ(d.granulesDecoded, 3u);
    EXPECT_EQ(d.reader.state, READ_FAILED);
    EXPECT_EQ(d.host.count(HostCall::ReadFile), 3u);
    expectFrameAsReference(padded(bits), kernels(), {.readLimit = 16, .failingRead = 3});
}

// A frame cut short by the end of the input is decoded to its end: the bits
// that are there keep their values, the missing ones are zeros.
TEST_P(DecodeFrame, EndOfInputMidFrameDecodesTheRestFromZeros) {
    const std::vector<uint8_t> body = cutAfterElevenBitsOfTheSecondCode();
    FrameDecoding d(body, kernels());
    ASSERT_EQ(decodeSideInformation(d.reader, d.frame), RUN_OK);
    ASSERT_EQ(decodeGranule(d.reader, d.frame, 0), RUN_OK);
    EXPECT_EQ(d.reader.state, READ_END_OF_INPUT);
    EXPECT_EQ(d.frame.codes[0][0], 0x5555);
    EXPECT_EQ(d.frame.codes[0][1], 0x7FF0);
    EXPECT_EQ(d.frame.codes[0][2], 0);
    for (unsigned g = 1; g < GRANULES_PER_FRAME; ++g)
        ASSERT_EQ(decodeGranule(d.reader, d.frame, g), RUN_OK) << "granule " << g;
    EXPECT_EQ(d.reader.state, READ_END_OF_INPUT);
    for (unsigned j = 0; j < 3; ++j) {
        EXPECT_EQ(d.frame.scaleIndex[0][j], 3);
        EXPECT_EQ(d.frame.codes[0][j], 0);
        EXPECT_EQ(d.frame.samples[0][j], fixFloor(-32766, 32767));
    }
    expectFrameAsReference(body, kernels());
}

}  // namespace
