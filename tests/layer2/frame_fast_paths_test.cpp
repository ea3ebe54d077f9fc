// The shortcuts of the frame decoder and the bit reader against the plain
// rules they stand for: reads from a 32-bit window against a reader that
// takes one bit at a time; grouped codes from tables against the division
// rule for every value their widths allow; and the decoder, with its plan per
// frame, its joined reads and each kernel set's requantization, against the
// reference steps run one by one, over random frame bodies, bodies cut short
// by the end of the input and bodies that straddle chunks, with the granules
// synthesized by the set's kernels against the portable ones.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "tests/layer2/frame_against_reference.h"
#include "tests/layer2/frame_input.h"
#include "tests/layer2/reference_frame.h"
#include "tests/support/program_runs.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace {

// The reader's rules taken literally: one bit at a time, the next chunk read
// as soon as the last bit of a chunk is taken.
struct BitByBitReader {
    const std::vector<uint8_t>& file;
    size_t chunkSize;
    size_t chunkStart = 0;  // file offset of the current chunk
    size_t limit;
    size_t bytePos = 4;
    unsigned bitPos = 0;
    ReadStatus state = READ_OK;

    BitByBitReader(const std::vector<uint8_t>& bytes, size_t chunk)
        : file(bytes), chunkSize(chunk), limit(bytes.size() < chunk ? bytes.size() : chunk) {}

    void refill() {
        chunkStart += limit;
        const size_t left = file.size() - chunkStart;
        limit = left < chunkSize ? left : chunkSize;
        bytePos = 0;
        if (limit == 0) state = READ_END_OF_INPUT;
    }

    bool takeBit(uint32_t& bit) {
        if (state != READ_OK) return false;
        if (bytePos >= limit) {
            refill();
            if (state != READ_OK) return false;
        }
        bit = (file[chunkStart + bytePos] >> (7 - bitPos)) & 1u;
        if (++bitPos == 8) {
            bitPos = 0;
            if (++bytePos == limit) refill();
        }
        return true;
    }

    // At the end of the input the bits that were there, zeros after them.
    uint32_t read(unsigned count) {
        uint32_t value = 0;
        unsigned taken = 0;
        uint32_t bit = 0;
        while (taken < count && takeBit(bit)) {
            value = value << 1 | bit;
            ++taken;
        }
        if (taken < count) value = taken == 0 ? 0 : value << (count - taken);
        return value;
    }
};

TEST(BitReaderWindow, EveryReadAsTheBitByBitRules) {
    std::mt19937 random(21);
    for (size_t chunk : {5u, 7u, 64u, 65535u}) {
        for (unsigned trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> bytes{0xFF, 0xFD, 0x18, 0xC0};
            const size_t length = 4 + random() % 300;
            while (bytes.size() < length) bytes.push_back(static_cast<uint8_t>(random()));
            TestHost host;
            host.readLimit = static_cast<uint16_t>(chunk);
            host.putFile("DEMO.MP2", bytes);
            std::vector<uint8_t> buffer(INPUT_CHUNK_SIZE);
            BitReader reader{};
            StreamInfo info{};
            ASSERT_EQ(openInput(host, reader, info, "DEMO.MP2", buffer.data()), RUN_OK);
            BitByBitReader model(bytes, chunk);
            for (unsigned n = 0; n < 400 && model.state == READ_OK; ++n) {
                const unsigned count = 1 + random() % 32;
                const uint32_t expected = model.read(count);
                const uint32_t value = readBits(reader, count);
                SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", trial " << trial
                                                << ", read " << n << " of " << count << " bits");
                ASSERT_EQ(reader.state, model.state);
                ASSERT_EQ(value, expected);
                ASSERT_EQ(reader.bytePos, model.bytePos);
                ASSERT_EQ(reader.bitPos, model.bitPos);
                ASSERT_EQ(reader.limit, model.limit);
            }
        }
    }
}

class FrameShortcuts : public KernelSetTest {};

INSTANTIATE_TEST_SUITE_P(KernelSets, FrameShortcuts, testing::ValuesIn(setsUnderTest(false)),
                         setNameOf);

// Every value of every grouped code width, read as the decoder reads it in
// subband 0 of a frame scaled by 1.0, split as the division rule splits it,
// and each code requantized as the reference requantizes it.
TEST_P(FrameShortcuts, GroupedCodesEveryValueAsTheDivisionRule) {
    for (uint8_t allocation : {1, 2, 3}) {
        const AllocEntry& quantizer = ALLOC_TABLE[0][allocation];
        ASSERT_NE(quantizer.codesPerTriplet, 3);
        for (uint32_t value = 0; value < (1u << quantizer.bits); ++value) {
            SCOPED_TRACE(testing::Message() << value << " of " << quantizer.levels << " levels");
            std::vector<uint8_t> allocations(SUBBAND_LIMIT, 0);
            allocations[0] = allocation;
            BitWriter bits;
            putAllocations(bits, allocations).put(2, 2).put(3, 6).put(value, quantizer.bits);
            FrameInput in(padded(bits));
            in.open(SUBBAND_LIMIT, kernels().requantizeGranule);
            ASSERT_EQ(decodeSideInformation(in.reader, in.frame), RUN_OK);
            ASSERT_EQ(decodeGranule(in.reader, in.frame, 0), RUN_OK);
            uint16_t expected[3];
            reference::splitGroupedCode(value, quantizer.levels, expected);
            for (unsigned j = 0; j < 3; ++j) {
                ASSERT_EQ(in.frame.codes[0][j], expected[j]);
                ASSERT_EQ(in.frame.samples[0][j],
                          reference::dequantizeSample(expected[j], quantizer));
            }
        }
    }
}

// Random bodies: every allocation, scfsi and code the fields can hold, at 32
// and 48 kHz, whole, cut short anywhere, and over chunks of a few bytes.
TEST_P(FrameShortcuts, RandomBodiesAsTheReferenceSteps) {
    std::mt19937 random(5);
    for (unsigned trial = 0; trial < 600; ++trial) {
        const uint8_t subbands = trial % 3 == 2 ? SUBBAND_LIMIT_48K : SUBBAND_LIMIT;
        const size_t length = trial % 4 == 3 ? random() % 144 : 144 + random() % 100;
        const uint16_t chunk = trial % 5 == 4 ? static_cast<uint16_t>(5 + random() % 40) : 65535;
        std::vector<uint8_t> body(length);
        for (uint8_t& b : body) b = static_cast<uint8_t>(random());
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ", " << length << " bytes, chunks of " << chunk);
        expectFrameAsReference(body, kernels(),
                               {.subbands = subbands, .readLimit = chunk, .synthesize = true});
        if (HasFailure()) return;
    }
}

// The largest codes of every quantizer with the largest scale factor, and
// the smallest with the smallest: the ends of the ranges the fast
// requantization's scaled factors are built for.
TEST_P(FrameShortcuts, ExtremeCodesAndScaleFactorsAsTheReferenceSteps) {
    for (uint8_t allocation = 1; allocation < 16; ++allocation) {
        for (const bool high : {true, false}) {
            BitWriter bits;
            std::vector<uint8_t> allocations(SUBBAND_LIMIT, 0);
            allocations[0] = allocations[1] = allocation;
            for (unsigned sb = 2; sb < SUBBAND_LIMIT; ++sb)
                allocations[sb] = static_cast<uint8_t>(allocation > 7 ? 7 : allocation);
            putAllocations(bits, allocations);
            for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) bits.put(2, 2);  // one factor
            for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) bits.put(high ? 0 : 62, 6);
            for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
                for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
                    const AllocEntry& q = ALLOC_TABLE[sb][allocations[sb]];
                    const uint32_t top = (1u << q.bits) - 1u;
                    const unsigned codes = q.codesPerTriplet == 3 ? 3 : 1;
                    for (unsigned c = 0; c < codes; ++c) bits.put(high ? top : 0, q.bits);
                }
            }
            SCOPED_TRACE(testing::Message() << "allocation " << int{allocation}
                                            << (high ? ", largest" : ", smallest"));
            FrameInput in(padded(bits));
            in.open(SUBBAND_LIMIT, kernels().requantizeGranule);
            const std::vector<StepRecord> steps = decodeByDecoder(in);
            ASSERT_EQ(steps.size(), GRANULES_PER_FRAME + 1);
            ASSERT_EQ(steps.back().result, RUN_OK);
            expectFrameAsReference(padded(bits), kernels(), {.synthesize = true});
            if (HasFailure()) return;
        }
    }
}

// The sync search as its rules say it, over the input it knows whole: one
// bit at a time up to the first 1, eleven more, then the rest of the header;
// after damage, the first header from the later of the frame's end and the 1
// bit's byte that matches the first, found in the bytes themselves, and the
// reader taken there one bit at a time. A header that ends the input ends
// the stream: taking its last bit finds no more.
struct SearchByRule {
    const std::vector<uint8_t>& input;
    uint64_t frameStart = 0;
    uint64_t skipped = 0;

    // Searches after damage whose header began in the byte the frame's audio
    // data ended in, after the bits it read there.
    unsigned headersInTheLastByte = 0;

    FrameSearch next(BitReader& reader) {
        const uint64_t lastByte = reader.chunkOffset + reader.bytePos;
        const bool inTheByte = reader.bitPos != 0;
        uint32_t bit = 0;
        uint64_t oneByte = 0;
        unsigned oneBit = 0;
        while (bit == 0 && reader.state == READ_OK) {
            oneByte = reader.chunkOffset + reader.bytePos;
            oneBit = reader.bitPos;
            bit = readBits(reader, 1);
        }
        uint32_t sync = 0;
        if (reader.state == READ_OK) sync = bit << 11 | readBits(reader, 11);
        if (reader.state == READ_OK && sync == SYNC_WORD && oneBit == 0) {
            readBits(reader, 20);
            frameStart = oneByte;
            return ended(reader, FRAME_FOUND);
        }
        if (reader.state != READ_OK) return ended(reader, FRAME_NOT_FOUND);
        const uint64_t from = std::max<uint64_t>(frameStart + frameLength(), oneByte);
        for (uint64_t p = from; p + 4 < input.size(); ++p) {
            if ((be32(p) & 0xFFFFFCC0) != (be32(0) & 0xFFFFFCC0)) continue;
            while (reader.state == READ_OK && reader.chunkOffset + reader.bytePos < p + 4)
                readBits(reader, 1);
            skipped += p - from;
            frameStart = p;
            if (inTheByte && p == lastByte) ++headersInTheLastByte;
            return ended(reader, FRAME_FOUND);
        }
        while (reader.state == READ_OK) readBits(reader, 1);
        return ended(reader, FRAME_NOT_FOUND);
    }

    uint32_t be32(uint64_t at) const {
        return uint32_t{input[at]} << 24 | uint32_t{input[at + 1]} << 16 |
               uint32_t{input[at + 2]} << 8 | input[at + 3];
    }
    uint64_t frameLength() const {
        const unsigned kilobits = (input[2] >> 4) == 1 ? 32 : 48;
        const unsigned kilohertz = ((input[2] >> 2) & 3) == 1 ? 48 : 32;
        return 144 * kilobits / kilohertz;
    }
    static FrameSearch ended(const BitReader& reader, FrameSearch otherwise) {
        if (reader.state == READ_FAILED) return FRAME_SEARCH_FAILED;
        return reader.state == READ_END_OF_INPUT ? FRAME_NOT_FOUND : otherwise;
    }
};

// A stream's body after its first header, damaged: one bit turned over in
// the side information of every third frame, which makes the frame's data
// end elsewhere, some of them inside the next header (as DEMO.MP2's first
// frame does with its byte 8 turned over).
std::vector<uint8_t> damagedBody(std::vector<uint8_t> body, size_t frameLength) {
    for (size_t frame = 0; frame * frameLength + 8 < body.size(); frame += 3) {
        const size_t turned = frame / 3;
        body[frame * frameLength + 4 + turned % 3] ^= static_cast<uint8_t>(1u << turned % 8);
    }
    return body;
}

// Every bundled stream, whole, cut short inside its last frame and damaged, read in
// pieces of every kind of size: a whole chunk, odd sizes that put chunk ends
// at every place in the frames, a frame's size and one byte either side, and
// pieces shorter than any read. The decoder and findNextFrame against the
// reference steps and the sync search by its rules: after the side information
// and every granule of every frame, and after every search, the same result,
// the same reader, the same reads of the input, the same frame record, and
// the same PCM from the set's synthesis running through the stream as from
// the portable one.
TEST_P(FrameShortcuts, BundledStreamsInPiecesAsTheReferenceSteps) {
    const uint16_t pieceSizes[] = {65535, 1001, 145, 144, 143, 37, 5};
    unsigned headersInTheLastByte = 0;
    for (const fs::path& path : bundledStreams()) {
        const std::vector<uint8_t> stream = readBinaryFile(path.string());
        ASSERT_GT(stream.size(), 4u) << path;
        StreamInfo header{};
        ASSERT_EQ(checkHeader(header, stream.data()), HEADER_VALID) << path;
        const uint8_t subbands = subbandsOf(header);
        const std::vector<uint8_t> firstHeader(stream.begin(), stream.begin() + 4);
        const std::vector<uint8_t> whole(stream.begin() + 4, stream.end());
        const std::vector<uint8_t> cut(whole.begin(), whole.end() - 61);
        const std::vector<uint8_t> damaged = damagedBody(whole, frameLengthOf(header));
        for (const std::vector<uint8_t>* body : {&whole, &cut, &damaged}) {
            for (const uint16_t pieces : pieceSizes) {
                SCOPED_TRACE(testing::Message()
                             << path.filename().string() << (body == &cut ? " cut short" : "")
                             << (body == &damaged ? " damaged" : "") << ", pieces of " << pieces);
                FrameInput decoder(*body, pieces, firstHeader);
                FrameInput steps(*body, pieces, firstHeader);
                std::vector<uint8_t> input = firstHeader;
                input.insert(input.end(), body->begin(), body->end());
                SearchByRule byRule{input};
                decoder.open(subbands, kernels().requantizeGranule);
                steps.open(subbands, requantizeGranulePortable);
                const auto decoderSynthesis = startedSynthesis(kernels().synthesizeGranule);
                const auto stepsSynthesis = startedSynthesis(synthesizeGranulePortable);
                for (unsigned frame = 0;; ++frame) {
                    SCOPED_TRACE(testing::Message() << "frame " << frame);
                    const std::vector<StepRecord> expected =
                        decodeByReference(steps, stepsSynthesis.get());
                    ASSERT_EQ(expected.size(), GRANULES_PER_FRAME + 1);
                    ASSERT_EQ(expected.back().result, RUN_OK);
                    expectSameSteps(decodeByDecoder(decoder, decoderSynthesis.get()), expected,
                                    true);
                    const FrameSearch search = byRule.next(steps.reader);
                    ASSERT_EQ(findNextFrame(decoder.reader, decoder.sync), search);
                    ASSERT_EQ(decoder.reader.state, steps.reader.state);
                    ASSERT_EQ(decoder.reader.limit, steps.reader.limit);
                    ASSERT_EQ(decoder.reader.bytePos, steps.reader.bytePos);
                    ASSERT_EQ(decoder.reader.bitPos, steps.reader.bitPos);
                    ASSERT_EQ(decoder.sync.bytesSkipped, byRule.skipped);
                    ASSERT_EQ(decoder.host.count(HostCall::ReadFile),
                              steps.host.count(HostCall::ReadFile));
                    if (HasFailure()) return;
                    if (search != FRAME_FOUND) break;
                }
                headersInTheLastByte += byRule.headersInTheLastByte;
            }
        }
    }
    // The damaged copies meet the case where a header begins in the byte
    // the frame's audio data ended in.
    EXPECT_GT(headersInTheLastByte, 0u);
}

}  // namespace
