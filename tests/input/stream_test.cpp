#include <gtest/gtest.h>

#include "input/input.h"
#include "tests/support/test_host.h"

namespace {

struct HeaderCase {
    uint8_t bytes[4];
    bool passes;
    uint16_t bitrateIndex;
    uint16_t samplingIndex;
    uint8_t paddingBit;
};

TEST(CheckHeader, TableOfHeaders) {
    const HeaderCase cases[] = {
        {{0xFF, 0xFD, 0x18, 0xC0}, true, 1, 2, 0},
        {{0xFF, 0xFD, 0x2A, 0xC0}, true, 2, 2, 1},
        {{0xFF, 0xFD, 0x14, 0xC0}, true, 1, 1, 0},
        {{0xFF, 0xFD, 0x18, 0xFF}, true, 1, 2, 0},  // any extension, flags, emphasis
        {{0xFF, 0xFC, 0x18, 0xC0}, false},          // CRC follows
        {{0xFF, 0xF5, 0x18, 0xC0}, false},          // ID 0
        {{0xFF, 0xFB, 0x18, 0xC0}, false},          // layer bits 01 (Layer III)
        {{0xFF, 0xFF, 0x18, 0xC0}, false},          // layer bits 11 (Layer I)
        {{0xFF, 0xFD, 0x10, 0xC0}, false},          // 44.1 kHz
        {{0xFF, 0xFD, 0x1C, 0xC0}, false},          // reserved rate
        {{0xFF, 0xFD, 0x38, 0xC0}, false},          // bitrate index 3
        {{0xFF, 0xFD, 0x08, 0xC0}, false},          // bitrate index 0
        {{0xFF, 0xFD, 0x18, 0x00}, false},          // stereo
        {{0xFF, 0xFD, 0x18, 0x80}, false},          // dual channel
        {{0xFE, 0xFD, 0x18, 0xC0}, false},          // no sync word
        {{0xFF, 0xED, 0x18, 0xC0}, false},          // sync word one bit short
        {{0x49, 0x44, 0x33, 0x04}, false},          // an ID3 tag
    };
    for (const HeaderCase& c : cases) {
        StreamInfo info{};
        const bool passed = checkHeader(info, c.bytes);
        SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes[1]} << ' ' << int{c.bytes[2]}
                                        << ' ' << int{c.bytes[3]});
        EXPECT_EQ(passed, c.passes);
        if (!c.passes) continue;
        EXPECT_EQ(info.header, uint32_t{c.bytes[0]} << 24 | uint32_t{c.bytes[1]} << 16 |
                                   uint32_t{c.bytes[2]} << 8 | c.bytes[3]);
        EXPECT_EQ(info.bitrateIndex, c.bitrateIndex);
        EXPECT_EQ(info.samplingIndex, c.samplingIndex);
        EXPECT_EQ(info.paddingBit, c.paddingBit);
        EXPECT_EQ(info.mode, 3);
    }
}

TEST(CheckHeader, KeepsModeExtensionAndEmphasis) {
    StreamInfo info{};
    const uint8_t bytes[4] = {0xFF, 0xFD, 0x18, 0xE6};  // extension 2, flags 01, emphasis 2
    ASSERT_TRUE(checkHeader(info, bytes));
    EXPECT_EQ(info.modeExtension, 2);
    EXPECT_EQ(info.emphasis, 2);
}

TEST(ComputeEstimates, SizesAndFrames) {
    struct Case {
        uint32_t inputSize;
        uint16_t bitrateIndex;
        uint32_t size;
        uint32_t frames;
    };
    const Case cases[] = {
        {65536, 1, 1091830, 473},
        {65536, 2, 698614, 303},
        {0, 1, 0, 0},
        {138, 1, 2299, 0},  // 16.66 x 138 is just under one frame
        {139, 1, 2315, 1},
        {216, 2, 2302, 0},
        {217, 2, 2313, 1},
        {257801101, 1, 4294967286u, 1864135},  // the largest that fits 32 bits
        {257801102, 1, 0xFFFFFFFFu, 1864135},  // beyond 32 bits: saturates
        {0xFFFFFFFFu, 2, 0xFFFFFFFFu, 1864135},
    };
    for (const Case& c : cases) {
        StreamInfo info{};
        info.inputSize = c.inputSize;
        info.bitrateIndex = c.bitrateIndex;
        computeEstimates(info);
        EXPECT_EQ(info.estimatedSize, c.size) << c.inputSize;
        EXPECT_EQ(info.estimatedFrames, c.frames) << c.inputSize;
    }
}

// A reader over the given bytes, standing at the given bit.
struct SearchFixture {
    TestHost host;
    BitReader reader{};
    StreamInfo info{};
    std::vector<uint8_t> chunk = std::vector<uint8_t>(65536);

    SearchFixture(std::vector<uint8_t> afterHeader, uint16_t bytePos, uint8_t bitPos,
                  uint16_t readLimit = 65535) {
        host.readLimit = readLimit;
        std::vector<uint8_t> bytes{0xFF, 0xFD, 0x18, 0xC0};
        bytes.insert(bytes.end(), afterHeader.begin(), afterHeader.end());
        host.putFile("DEMO.MP2", bytes);
        openInput(host, reader, info, "DEMO.MP2", chunk.data());
        setReadPosition(reader, bytePos, bitPos);
    }
};

// The first frame has no sync search: the opened input stands on its audio
// data, the first bit after the header, without another read of the file.
TEST(OpenInput, LeavesTheReaderJustAfterTheFirstHeader) {
    TestHost host;
    host.putFile("DEMO.MP2", {0xFF, 0xFD, 0x18, 0xC0, 0xB5, 0x00});
    BitReader reader{};
    StreamInfo info{};
    std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
    ASSERT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data()), RUN_OK);
    EXPECT_EQ(reader.bytePos, 4);
    EXPECT_EQ(reader.bitPos, 0);
    EXPECT_EQ(reader.state, READ_OK);
    EXPECT_EQ(host.count(HostCall::ReadFile), 1u);
    EXPECT_EQ(readBits(reader, 8), 0xB5u);
}

TEST(FindNextFrame, SkipsZeroBitsToTheNextHeader) {
    // The frame ends at bit 3 of byte 4; zeros to the byte boundary, then a header.
    SearchFixture f({0xA0, 0xFF, 0xFD, 0x18, 0xC0, 0x55}, 4, 3);
    EXPECT_EQ(findNextFrame(f.reader), FRAME_FOUND);
    EXPECT_EQ(f.reader.bytePos, 9);
    EXPECT_EQ(f.reader.bitPos, 0);
}

TEST(FindNextFrame, FirstOneBitMayBeTheLastBitOfAByte) {
    SearchFixture f({0x01, 0xFF, 0xE0, 0x00, 0x00, 0x77}, 4, 0);
    EXPECT_EQ(findNextFrame(f.reader), FRAME_FOUND);
    // 1 + 11 bits of sync, then 20 bits skipped: 32 bits from bit 7 of byte 4.
    EXPECT_EQ(f.reader.bytePos, 8);
    EXPECT_EQ(f.reader.bitPos, 7);
}

TEST(FindNextFrame, EndsTheStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"zeros to the end", {0x00, 0x00, 0x00}},
        {"nothing after the frame", {}},
        {"a set bit in the frame's remaining bits", {0x00, 0x40, 0xFF, 0xFD, 0x18, 0xC0, 0x00}},
        {"sync word one bit short", {0xFF, 0xEF, 0x18, 0xC0, 0x00}},
        // A complete header that ends the file: the refill after it finds nothing.
        {"header at the very end", {0xFF, 0xFD, 0x18, 0xC0}},
    };
    for (const Case& c : cases) {
        SearchFixture f(c.bytes, 4, 0);
        EXPECT_EQ(findNextFrame(f.reader), FRAME_NOT_FOUND) << c.what;
    }
}

TEST(FindNextFrame, LaterHeadersAreNotExamined) {
    // CRC, 64 kbit/s, stereo, Layer I: found all the same.
    SearchFixture f({0xFF, 0xFE, 0x40, 0x00, 0x00}, 4, 0);
    EXPECT_EQ(findNextFrame(f.reader), FRAME_FOUND);
}

TEST(FindNextFrame, ReadFailureFailsTheSearch) {
    // Chunks of 5 bytes, so that the search must read the next chunk.
    SearchFixture f({0x00, 0x00, 0xFF, 0xFD, 0x18, 0xC0}, 4, 0, 5);
    f.host.failCall(HostCall::ReadFile, 2);
    EXPECT_EQ(findNextFrame(f.reader), FRAME_SEARCH_FAILED);
}

}  // namespace
