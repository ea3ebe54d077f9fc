#include <gtest/gtest.h>

#include "input/input.h"
#include "report/report.h"
#include "tests/support/core_extras.h"
#include "tests/support/id3v2_tag.h"
#include "tests/support/test_host.h"

namespace {

struct HeaderCase {
    uint8_t bytes[4];
    HeaderCheck expected;  // HEADER_VALID, or the fields refused
    uint16_t bitrateIndex;
    uint16_t samplingIndex;
};

TEST(CheckHeader, TableOfHeaders) {
    const HeaderCheck BIT_RATE = HEADER_BIT_RATE, SAMPLING = HEADER_SAMPLING_FREQUENCY,
                      CHANNELS = HEADER_NOT_SINGLE_CHANNEL;
    const HeaderCase cases[] = {
        {{0xFF, 0xFD, 0x18, 0xC0}, HEADER_VALID, 1, 2},
        {{0xFF, 0xFD, 0x2A, 0xC0}, HEADER_VALID, 2, 2},  // padding
        {{0xFF, 0xFD, 0x14, 0xC0}, HEADER_VALID, 1, 1},
        {{0xFF, 0xFD, 0x18, 0xFF}, HEADER_VALID, 1, 2},  // any extension, flags, emphasis
        {{0xFF, 0xFC, 0x18, 0xC0}, HEADER_CRC},
        {{0xFF, 0xF5, 0x18, 0xC0}, HEADER_NOT_MPEG1},
        {{0xFF, 0xFB, 0x18, 0xC0}, HEADER_NOT_LAYER_II},  // layer bits 01 (Layer III)
        {{0xFF, 0xFF, 0x18, 0xC0}, HEADER_NOT_LAYER_II},  // layer bits 11 (Layer I)
        {{0xFF, 0xF9, 0x18, 0xC0}, HEADER_NOT_LAYER_II},  // layer bits 00 (reserved)
        {{0xFF, 0xFD, 0x10, 0xC0}, SAMPLING},             // 44.1 kHz
        {{0xFF, 0xFD, 0x1C, 0xC0}, SAMPLING},             // reserved rate
        {{0xFF, 0xFD, 0x38, 0xC0}, BIT_RATE},             // bitrate index 3
        {{0xFF, 0xFD, 0x08, 0xC0}, BIT_RATE},             // bitrate index 0
        {{0xFF, 0xFD, 0x18, 0x00}, CHANNELS},             // stereo
        {{0xFF, 0xFD, 0x18, 0x40}, CHANNELS},             // joint stereo
        {{0xFF, 0xFD, 0x18, 0x80}, CHANNELS},             // dual channel
        {{0xFE, 0xFD, 0x18, 0xC0}, HEADER_NO_SYNC_WORD},
        {{0xFF, 0xED, 0x18, 0xC0}, HEADER_NO_SYNC_WORD},  // sync word one bit short
        {{0x49, 0x44, 0x33, 0x04}, HEADER_NO_SYNC_WORD},  // an ID3 tag
        // Every field refused is named, but where the sync word, the ID or
        // the layer is wrong the other fields mean other things, and that
        // one alone is.
        {{0xFF, 0xFD, 0x88, 0x00}, BIT_RATE | CHANNELS},  // stereo at 128 kbit/s, 32 kHz
        {{0xFF, 0xFC, 0xF0, 0x00}, HEADER_CRC | BIT_RATE | SAMPLING | CHANNELS},
        {{0xFF, 0xFD, 0x0C, 0x40}, BIT_RATE | SAMPLING | CHANNELS},
        {{0xFF, 0xF4, 0x90, 0x00}, HEADER_NOT_MPEG1},     // MPEG-2, with CRC, stereo
        {{0xFF, 0xFA, 0x90, 0x00}, HEADER_NOT_LAYER_II},  // Layer III, with CRC, stereo
        {{0xFE, 0xF4, 0x90, 0x00}, HEADER_NO_SYNC_WORD},
    };
    for (const HeaderCase& c : cases) {
        StreamInfo info{};
        const HeaderCheck check = checkHeader(info, c.bytes);
        SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes[0]} << ' ' << int{c.bytes[1]}
                                        << ' ' << int{c.bytes[2]} << ' ' << int{c.bytes[3]});
        EXPECT_EQ(int{check}, int{c.expected});
        if (c.expected != HEADER_VALID) continue;
        EXPECT_EQ(info.header, uint32_t{c.bytes[0]} << 24 | uint32_t{c.bytes[1]} << 16 |
                                   uint32_t{c.bytes[2]} << 8 | c.bytes[3]);
        EXPECT_EQ(info.bitrateIndex, c.bitrateIndex);
        EXPECT_EQ(info.samplingIndex, c.samplingIndex);
    }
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
        const Estimates estimates = computeEstimates(c.inputSize, c.bitrateIndex);
        EXPECT_EQ(estimates.estimatedSize, c.size) << c.inputSize;
        EXPECT_EQ(estimates.estimatedFrames, c.frames) << c.inputSize;
    }
}

// A reader over the given bytes, standing at the given bit.
struct SearchFixture {
    TestHost host;
    BitReader reader{};
    StreamInfo info{};
    FrameSync sync{};
    std::vector<uint8_t> chunk = std::vector<uint8_t>(65536);

    SearchFixture(std::vector<uint8_t> afterHeader, uint16_t bytePos, uint8_t bitPos,
                  uint16_t readLimit = 65535) {
        host.readLimit = readLimit;
        std::vector<uint8_t> bytes{0xFF, 0xFD, 0x18, 0xC0};
        bytes.insert(bytes.end(), afterHeader.begin(), afterHeader.end());
        host.putFile("DEMO.MP2", bytes);
        openInput(host, reader, info, "DEMO.MP2", chunk.data());
        openFrameSync(sync, info);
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

const std::vector<uint8_t> FIRST{0xFF, 0xFD, 0x18, 0xC0};

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// The first header is judged once its four bytes are in, however short the
// reads that bring them; a leading ID3v2 tag is passed over, through as many
// chunks as it fills, and not counted in the input's size. The reader then
// stands just after the header, on the byte after it.
TEST(OpenInput, FindsTheFirstHeaderAfterShortReadsAndALeadingTag) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tag;
        uint16_t readLimit;
    };
    const Case cases[] = {
        {"no tag", {}, 65535},
        {"no tag, reads of one byte", {}, 1},
        {"no tag, reads of two bytes", {}, 2},
        {"no tag, reads of three bytes", {}, 3},
        {"an ID3v2.3 tag", id3v2Tag(3, 100), 65535},
        {"an ID3v2.4 tag with a footer", id3v2Tag(4, 100, ID3V2_FOOTER_FLAG), 65535},
        {"an ID3v2.2 tag", id3v2Tag(2, 64), 65535},
        {"a tag larger than a chunk", id3v2Tag(4, 70000, ID3V2_FOOTER_FLAG), 65535},
        {"a tag that ends a chunk", id3v2Tag(3, 90), 100},
        {"a tag whose header ends a chunk", id3v2Tag(3, 90), 10},
        {"a header across two chunks", id3v2Tag(3, 90), 102},
        {"a tag in reads of one byte", id3v2Tag(4, 64, ID3V2_FOOTER_FLAG), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.readLimit = c.readLimit;
        host.putFile("DEMO.MP2", joined({c.tag, FIRST, {0xB5, 0x00}}));
        BitReader reader{};
        StreamInfo info{};
        std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
        HeaderCheck refusal = 0xFFFF;
        ASSERT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data(), &refusal), RUN_OK);
        EXPECT_EQ(refusal, HEADER_VALID);
        EXPECT_EQ(info.header, 0xFFFD18C0u);
        EXPECT_EQ(info.headerOffset, c.tag.size());
        EXPECT_EQ(info.inputSize, 6u);
        EXPECT_EQ(inputOffset(reader), c.tag.size() + 4);
        EXPECT_EQ(reader.bitPos, 0);
        EXPECT_EQ(reader.state, READ_OK);
        EXPECT_EQ(readBits(reader, 8), 0xB5u);
        // The frame's end, from which the search looks after damage, is
        // counted from the first header.
        FrameSync sync{};
        openFrameSync(sync, info);
        EXPECT_EQ(sync.frameStart, c.tag.size());
    }
}

// Whatever else begins the input is judged as a header, as before; a tag
// whose header is not of the form above, or after which the input ends
// before a header, is refused, and a wave file is named as such.
TEST(OpenInput, RefusesWhatIsNoStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HeaderCheck refusal;
    };
    const std::vector<uint8_t> tag = id3v2Tag(3, 100);
    std::vector<uint8_t> version5 = tag, version1 = tag, sizeBit7 = tag, lastSizeBit7 = tag;
    version5[3] = 5;
    version1[3] = 1;
    sizeBit7[6] = 0x80;
    lastSizeBit7[9] |= 0x80;
    const std::vector<uint8_t> wave{'R', 'I', 'F', 'F', 0x24, 0,   0,
                                    0,   'W', 'A', 'V', 'E',  'f', 'm'};
    const std::vector<uint8_t> avi{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I'};
    const Case cases[] = {
        {"a version 5 tag", joined({version5, FIRST}), HEADER_BAD_TAG},
        {"a version 1 tag", joined({version1, FIRST}), HEADER_BAD_TAG},
        {"a size byte of 0x80", joined({sizeBit7, FIRST}), HEADER_BAD_TAG},
        {"a last size byte above 0x7F", joined({lastSizeBit7, FIRST}), HEADER_BAD_TAG},
        {"\"ID3\" alone", {'I', 'D', '3'}, HEADER_TOO_SHORT},
        {"a tag's header cut short", {'I', 'D', '3', 4, 0, 0, 0}, HEADER_ONLY_TAG},
        {"a tag cut short", {tag.begin(), tag.end() - 1}, HEADER_ONLY_TAG},
        {"a tag and nothing after it", tag, HEADER_ONLY_TAG},
        {"a tag and three bytes", joined({tag, {0xFF, 0xFD, 0x18}}), HEADER_ONLY_TAG},
        {"a 2.4 tag without its footer", joined({id3v2Tag(4, 100, ID3V2_FOOTER_FLAG)}),
         HEADER_ONLY_TAG},
        {"a tag before a stereo header", joined({tag, {0xFF, 0xFD, 0x18, 0x00}}),
         HEADER_NOT_SINGLE_CHANNEL},
        {"a tag before another tag", joined({tag, tag}), HEADER_NO_SYNC_WORD},
        {"a wave file", wave, HEADER_RIFF_WAVE},
        {"a wave file's first bytes", {wave.begin(), wave.begin() + 12}, HEADER_RIFF_WAVE},
        {"another RIFF file", avi, HEADER_NO_SYNC_WORD},
        {"a RIFF file cut short", {wave.begin(), wave.begin() + 11}, HEADER_NO_SYNC_WORD},
    };
    for (const Case& c : cases) {
        for (const uint16_t readLimit : {65535, 5, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", reads of " << readLimit);
            TestHost host;
            host.readLimit = readLimit;
            host.putFile("DEMO.MP2", c.bytes);
            BitReader reader{};
            StreamInfo info{};
            std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
            HeaderCheck refusal = 0xFFFF;
            EXPECT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data(), &refusal),
                      RUN_BAD_HEADER);
            EXPECT_EQ(int{refusal}, int{c.refusal});
        }
    }
}

// A read that fails while the check reads on is a failed read of the input.
TEST(OpenInput, AReadFailingInsideTheTagFailsTheOpen) {
    for (const unsigned failing : {2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "read " << failing << " fails");
        TestHost host;
        // Reads of 40 bytes: the header comes in the third.
        host.readLimit = 40;
        host.putFile("DEMO.MP2", joined({id3v2Tag(3, 100), FIRST}));
        host.failCall(HostCall::ReadFile, failing);
        BitReader reader{};
        StreamInfo info{};
        std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
        EXPECT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data()), RUN_READ_FAILED);
    }
}

TEST(FindNextFrame, SkipsZeroBitsToTheNextHeader) {
    // The frame ends at bit 3 of byte 4; zeros to the byte boundary, then a header.
    SearchFixture f({0xA0, 0xFF, 0xFD, 0x18, 0xC0, 0x55}, 4, 3);
    EXPECT_EQ(findNextFrame(f.reader, f.sync), FRAME_FOUND);
    EXPECT_EQ(f.reader.bytePos, 9);
    EXPECT_EQ(f.reader.bitPos, 0);
}

TEST(FindNextFrame, EndsTheStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"zeros to the end", {0x00, 0x00, 0x00}},
        {"nothing after the frame", {}},
        // Damage with no matching header after it: the bytes looked at to the
        // end of the input are not counted as skipped.
        {"a set bit in the frame's remaining bits", {0x00, 0x40, 0xFF, 0xFD, 0x18, 0xC0, 0x00}},
        {"sync word one bit short", {0xFF, 0xEF, 0x18, 0xC0, 0x00}},
        // A complete header that ends the file: the refill after it finds nothing.
        {"header at the very end", {0xFF, 0xFD, 0x18, 0xC0}},
    };
    for (const Case& c : cases) {
        SearchFixture f(c.bytes, 4, 0);
        EXPECT_EQ(findNextFrame(f.reader, f.sync), FRAME_NOT_FOUND) << c.what;
        EXPECT_EQ(f.sync.bytesSkipped, 0u) << c.what;
    }
}

// The first frame's header at byte 0, 144 bytes a frame: the frame ends at
// byte 144. Each case places bytes at input offsets after it; the rest are
// zeros, and the search starts just after the header.
struct Placed {
    size_t at;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytesAfterHeader(size_t length, const std::vector<Placed>& placed) {
    std::vector<uint8_t> input(length, 0);
    for (const Placed& p : placed)
        std::copy(p.bytes.begin(), p.bytes.end(), input.begin() + static_cast<long>(p.at));
    return {input.begin() + 4, input.end()};
}

const std::vector<uint8_t> MATCHING{0xFF, 0xFD, 0x18, 0xC0};

// After damage the search looks byte by byte, from the later of the frame's
// end and the 1 bit's byte, for the first header, and counts the bytes it
// passed over. The bytes are the input's own, also where the frame's audio
// data ran into the 1 bit's byte and read its first bits. The outcome is the
// same wherever the chunks end, also where a chunk ends inside the header or
// inside the bits the 1 bit began.
TEST(FindNextFrame, ResynchronizesAfterDamage) {
    struct Case {
        const char* what;
        std::vector<Placed> placed;
        size_t length;       // of the whole input
        FrameSearch result;  // and on found:
        uint64_t next;       // the input offset the reader stands on
        uint64_t skipped;
        // Where the frame's audio data ended, as an input offset and a bit:
        // the search starts there.
        size_t startByte = 4;
        uint8_t startBit = 0;
    };
    const Case cases[] = {
        {"garbage between frames",
         {{144, {0x5A, 0x00, 0xFF, 0x13}}, {181, MATCHING}},
         200,
         FRAME_FOUND,
         185,
         37},
        {"ancillary bits inside the frame, the next header at its end",
         {{100, {0x3C, 0xFF, 0xFF}}, {144, MATCHING}},
         160,
         FRAME_FOUND,
         148,
         0},
        {"a stray bit just before the sync word",
         {{143, {0x01}}, {144, MATCHING}},
         160,
         FRAME_FOUND,
         148,
         0},
        {"a sync word off the byte boundary, read into the frame's end",
         {{140, {0x01, 0xFF, 0xE0}}, {150, MATCHING}},
         160,
         FRAME_FOUND,
         154,
         6},
        {"a stray byte after the frame's end",
         {{144, {0x01}}, {145, MATCHING}},
         160,
         FRAME_FOUND,
         149,
         1},
        {"the 1 bit past the frame's end: the search starts at its byte",
         {{150, {0x20}}, {158, MATCHING}},
         170,
         FRAME_FOUND,
         162,
         8},
        {"a header of another bit rate is passed over; emphasis does not count",
         {{144, {0x12, 0xFF, 0xFD, 0x28, 0xC0}}, {149, {0xFF, 0xFD, 0x18, 0xC1}}},
         160,
         FRAME_FOUND,
         153,
         5},
        {"garbage to the end of the input",
         {{144, {0x77, 0x66, 0x55}}},
         200,
         FRAME_NOT_FOUND,
         0,
         0},
        {"a header that ends the input after garbage",
         {{144, {0x77}}, {196, MATCHING}},
         200,
         FRAME_NOT_FOUND,
         0,
         0},
        // The frame's audio data ran 1 to 7 bits into the next header: the
        // header begins in the 1 bit's byte, at the frame's end.
        {"the audio data ran 1 bit into the next header",
         {{144, MATCHING}},
         160,
         FRAME_FOUND,
         148,
         0,
         144,
         1},
        {"... 2 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 2},
        {"... 3 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 3},
        {"... 4 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 4},
        {"... 5 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 5},
        {"... 6 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 6},
        {"... 7 bits", {{144, MATCHING}}, 160, FRAME_FOUND, 148, 0, 144, 7},
        // ... past the frame's end, through garbage, into a header: the search
        // starts at the 1 bit's byte, the header's first.
        {"the audio data ran past the frame's end into a header",
         {{144, {0x77, 0x66}}, {150, MATCHING}},
         170,
         FRAME_FOUND,
         154,
         0,
         150,
         3},
        // The frame's end lies inside the bytes the search read from the 1
        // bit on: its first byte is a header's when the audio data ran into
        // it, and it is not counted before the frame's end.
        {"the audio data ran into a byte of ones before the frame's end",
         {{143, {0xFF}}, {144, MATCHING}},
         160,
         FRAME_FOUND,
         148,
         0,
         143,
         5},
        {"the audio data ran into a header cut short by another",
         {{144, {0xFF, 0xFD}}, {146, MATCHING}},
         160,
         FRAME_FOUND,
         150,
         2,
         144,
         7},
        {"the audio data ran into a header that ends the input",
         {{196, MATCHING}},
         200,
         FRAME_NOT_FOUND,
         0,
         0,
         196,
         4},
    };
    for (const Case& c : cases) {
        for (const uint16_t chunk : {65535, 145, 146, 147, 150, 151, 183, 7}) {
            SCOPED_TRACE(testing::Message() << c.what << ", chunks of " << chunk);
            SearchFixture f(bytesAfterHeader(c.length, c.placed), 4, 0, chunk);
            // The frame's audio data read up to where the search starts.
            for (size_t at = 4; at < c.startByte; ++at) readBits(f.reader, 8);
            if (c.startBit != 0) readBits(f.reader, c.startBit);
            ASSERT_EQ(f.reader.state, READ_OK);
            ASSERT_EQ(findNextFrame(f.reader, f.sync), c.result);
            if (c.result != FRAME_FOUND) {
                EXPECT_EQ(f.sync.bytesSkipped, 0u);
                continue;
            }
            EXPECT_EQ(inputOffset(f.reader), c.next);
            EXPECT_EQ(f.reader.bitPos, 0);
            EXPECT_EQ(f.sync.bytesSkipped, c.skipped);
            EXPECT_EQ(f.sync.frameStart, c.next - 4);
        }
    }
}

// The frame's end moves with each frame found, and the count adds up.
TEST(FindNextFrame, CountsSkippedBytesFromFrameToFrame) {
    const std::vector<uint8_t> input = bytesAfterHeader(
        400, {{144, {0x01, 0x02, 0x03}}, {147, MATCHING}, {291, {0x80}}, {300, MATCHING}});
    SearchFixture f(input, 4, 0);
    ASSERT_EQ(findNextFrame(f.reader, f.sync), FRAME_FOUND);
    EXPECT_EQ(f.sync.frameStart, 147u);
    // That frame ends at 147 + 144 = 291, where the next damage begins.
    setReadPosition(f.reader, 160, 0);
    ASSERT_EQ(findNextFrame(f.reader, f.sync), FRAME_FOUND);
    EXPECT_EQ(f.sync.frameStart, 300u);
    EXPECT_EQ(f.sync.bytesSkipped, 3u + 9u);
}

// A whole sync word at a byte boundary after the zero bits is taken as
// before, even inside the frame: only damage makes the search look further.
TEST(FindNextFrame, AWholeSyncWordAtAByteIsTakenWhereverItStands) {
    SearchFixture f(bytesAfterHeader(160, {{100, {0xFF, 0xF0, 0x00, 0x00}}}), 4, 0);
    ASSERT_EQ(findNextFrame(f.reader, f.sync), FRAME_FOUND);
    EXPECT_EQ(inputOffset(f.reader), 104u);
    EXPECT_EQ(f.sync.frameStart, 100u);
    EXPECT_EQ(f.sync.bytesSkipped, 0u);
}

TEST(FindNextFrame, LaterHeadersAreNotExamined) {
    // CRC, 64 kbit/s, stereo, Layer I: found all the same.
    SearchFixture f({0xFF, 0xFE, 0x40, 0x00, 0x00}, 4, 0);
    EXPECT_EQ(findNextFrame(f.reader, f.sync), FRAME_FOUND);
}

TEST(FindNextFrame, ReadFailureFailsTheSearch) {
    // Chunks of 5 bytes, so that the search must read the next chunk.
    SearchFixture f({0x00, 0x00, 0xFF, 0xFD, 0x18, 0xC0}, 4, 0, 5);
    f.host.failCall(HostCall::ReadFile, 2);
    EXPECT_EQ(findNextFrame(f.reader, f.sync), FRAME_SEARCH_FAILED);
}

}  // namespace
