#include <gtest/gtest.h>

#include "input/input.h"
#include "tests/support/test_host.h"

namespace {

// A reader open on an in-memory DEMO.MP2, as openInput leaves it.
struct ReaderOnFile {
    TestHost host;
    BitReader reader{};
    StreamInfo info{};
    std::vector<uint8_t> chunk = std::vector<uint8_t>(65536);

    explicit ReaderOnFile(std::vector<uint8_t> bytes, uint16_t readLimit = 65535) {
        host.readLimit = readLimit;
        host.putFile("DEMO.MP2", std::move(bytes));
        openInput(host, reader, info, "DEMO.MP2", chunk.data());
    }
};

std::vector<uint8_t> validHeaderThen(std::vector<uint8_t> rest) {
    std::vector<uint8_t> bytes{0xFF, 0xFD, 0x18, 0xC0};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

TEST(BitReader, WorkedExample) {
    ReaderOnFile f({0xA5, 0x3C, 0x00, 0x00, 0x00});
    EXPECT_EQ(readBits(f.reader, 3), 5u);
    EXPECT_EQ(f.reader.bytePos, 0);
    EXPECT_EQ(f.reader.bitPos, 3);
    EXPECT_EQ(readBits(f.reader, 7), 20u);
    EXPECT_EQ(f.reader.bytePos, 1);
    EXPECT_EQ(f.reader.bitPos, 2);
    EXPECT_EQ(readTwoBits(f.reader), 3u);
    EXPECT_EQ(f.reader.bytePos, 1);
    EXPECT_EQ(f.reader.bitPos, 4);
    EXPECT_EQ(f.reader.state, READ_OK);
}

TEST(BitReader, ThirtyTwoBitsAreBigEndian) {
    ReaderOnFile f({0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(readBits(f.reader, 32), 0x12345678u);
    EXPECT_EQ(f.reader.bytePos, 4);
    EXPECT_EQ(f.reader.bitPos, 0);
    EXPECT_EQ(readBits(f.reader, 8), 0x9Au);
}

TEST(BitReader, ReadStraddlingTwoChunks) {
    // Chunks of 5 bytes: the last three bits of the first chunk (101) and the
    // first five of the second (10110) form one value.
    ReaderOnFile f(validHeaderThen({0xA5, 0xB7}), 5);
    setReadPosition(f.reader, 4, 5);
    EXPECT_EQ(readBits(f.reader, 8), 0xB6u);
    EXPECT_EQ(f.reader.state, READ_OK);
    EXPECT_EQ(f.reader.limit, 1);
    EXPECT_EQ(f.reader.bytePos, 0);
    EXPECT_EQ(f.reader.bitPos, 5);
}

TEST(BitReader, ReadEndingOnLastBitOfChunkRefillsAtOnce) {
    ReaderOnFile f({0xFF, 0xFD, 0x18, 0xC0});
    const unsigned readsBefore = f.host.count(HostCall::ReadFile);
    EXPECT_EQ(readBits(f.reader, 32), 0xFFFD18C0u);
    // The value is kept although the next chunk turned out to be empty.
    EXPECT_EQ(f.reader.state, READ_END_OF_INPUT);
    EXPECT_EQ(f.host.count(HostCall::ReadFile), readsBefore + 1);
}

TEST(BitReader, ReadPastTheEndKeepsPresentBitsAndZeroFillsTheRest) {
    ReaderOnFile f({0xFF, 0xFD, 0x18, 0xC0, 0xB7});
    setReadPosition(f.reader, 4, 4);
    EXPECT_EQ(readBits(f.reader, 10), 0x1C0u);  // 0111 then six missing zeros
    EXPECT_EQ(f.reader.state, READ_END_OF_INPUT);
}

TEST(BitReader, AfterEndOfInputEveryReadIsZeroWithoutTouchingTheFile) {
    ReaderOnFile f(validHeaderThen({}));
    setReadPosition(f.reader, 4, 0);
    const unsigned readsBefore = f.host.count(HostCall::ReadFile);
    EXPECT_EQ(readBits(f.reader, 6), 0u);
    EXPECT_EQ(f.reader.state, READ_END_OF_INPUT);
    EXPECT_EQ(f.host.count(HostCall::ReadFile), readsBefore + 1);
    EXPECT_EQ(readBits(f.reader, 6), 0u);
    EXPECT_EQ(readTwoBits(f.reader), 0u);
    EXPECT_EQ(f.reader.state, READ_END_OF_INPUT);
    EXPECT_EQ(f.host.count(HostCall::ReadFile), readsBefore + 1);
}

TEST(BitReader, FailedRefillFailsThisAndEveryLaterRead) {
    ReaderOnFile f(validHeaderThen({0xAB, 0xCD}), 5);
    setReadPosition(f.reader, 4, 0);
    f.host.failCall(HostCall::ReadFile, 2);
    EXPECT_EQ(readBits(f.reader, 16), 0u);
    EXPECT_EQ(f.reader.state, READ_FAILED);
    const unsigned reads = f.host.count(HostCall::ReadFile);
    EXPECT_EQ(readBits(f.reader, 1), 0u);
    EXPECT_EQ(f.reader.state, READ_FAILED);
    EXPECT_EQ(f.host.count(HostCall::ReadFile), reads);
}

TEST(BitReader, ChunkSizesAtTheLimit) {
    // 65,535 bytes are one full chunk; the next read of the file delivers
    // nothing. One byte more gives a second chunk of one byte.
    struct Case { size_t size; uint16_t secondLimit; ReadStatus after; };
    for (const Case c : {Case{65535, 0, READ_END_OF_INPUT}, Case{65536, 1, READ_OK}}) {
        std::vector<uint8_t> bytes(c.size, 0x00);
        bytes[0] = 0xFF; bytes[1] = 0xFD; bytes[2] = 0x18; bytes[3] = 0xC0;
        ReaderOnFile f(bytes);
        EXPECT_EQ(f.reader.limit, 65535);
        setReadPosition(f.reader, 65534, 0);
        readBits(f.reader, 8);
        EXPECT_EQ(f.reader.state, c.after) << c.size;
        EXPECT_EQ(f.reader.limit, c.secondLimit) << c.size;
        EXPECT_EQ(f.reader.bytePos, 0) << c.size;
    }
}

TEST(OpenInput, RecordsBufferSizeAndFirstChunk) {
    ReaderOnFile f(validHeaderThen({1, 2, 3}));
    EXPECT_EQ(f.reader.limit, 7);
    EXPECT_EQ(f.info.inputSize, 7u);
    EXPECT_EQ(f.info.inputBuffer, f.chunk.data());
    EXPECT_EQ(f.info.header, 0xFFFD18C0u);
}

TEST(OpenInput, InputSizeIsWhatTheHostReports) {
    TestHost host;
    host.putFile("DEMO.MP2", validHeaderThen({}));
    host.reportedSizes["DEMO.MP2"] = 123456789;
    BitReader reader{};
    StreamInfo info{};
    std::vector<uint8_t> chunk(65536);
    EXPECT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data()), RUN_OK);
    EXPECT_EQ(info.inputSize, 123456789u);
    EXPECT_EQ(reader.limit, 4);
}

TEST(OpenInput, Failures) {
    struct Case { const char* what; std::vector<uint8_t> bytes; HostCall failing; RunResult expected; };
    const std::vector<Case> cases = {
        {"missing file", {}, HostCall::OpenForReading, RUN_OPEN_FAILED},
        {"size fails", validHeaderThen({}), HostCall::FileSize, RUN_OPEN_FAILED},
        {"first read fails", validHeaderThen({}), HostCall::ReadFile, RUN_READ_FAILED},
        {"empty file", {}, HostCall::ExitProgram, RUN_BAD_HEADER},
        {"three bytes", {0xFF, 0xFD, 0x18}, HostCall::ExitProgram, RUN_BAD_HEADER},
        {"stereo header", {0xFF, 0xFD, 0x18, 0x00}, HostCall::ExitProgram, RUN_BAD_HEADER},
    };
    for (const Case& c : cases) {
        TestHost host;
        if (c.failing == HostCall::OpenForReading) {
            // no file at all
        } else {
            host.putFile("DEMO.MP2", c.bytes);
            host.failCall(c.failing);
        }
        BitReader reader{};
        StreamInfo info{};
        std::vector<uint8_t> chunk(65536);
        EXPECT_EQ(openInput(host, reader, info, "DEMO.MP2", chunk.data()), c.expected) << c.what;
    }
}

}  // namespace
