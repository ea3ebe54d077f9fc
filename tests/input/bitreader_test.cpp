#include <gtest/gtest.h>

#include <random>

#include "input/input.h"
#include "tests/support/core_extras.h"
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

std::vector<uint8_t> validHeaderThen(const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> bytes{0xFF, 0xFD, 0x18, 0xC0};
    for (uint8_t byte : rest) bytes.push_back(byte);
    return bytes;
}

TEST(BitReader, WorkedExample) {
    // Bytes that are no header: the reader is placed back on the first.
    ReaderOnFile f({0xA5, 0x3C, 0x00, 0x00, 0x00});
    setReadPosition(f.reader, 0, 0);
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
    setReadPosition(f.reader, 0, 0);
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
    setReadPosition(f.reader, 0, 0);  // back on the header's first bit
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
    struct Case {
        size_t size;
        uint16_t secondLimit;
        ReadStatus after;
    };
    for (const Case c : {Case{65535, 0, READ_END_OF_INPUT}, Case{65536, 1, READ_OK}}) {
        std::vector<uint8_t> bytes(c.size, 0x00);
        bytes[0] = 0xFF;
        bytes[1] = 0xFD;
        bytes[2] = 0x18;
        bytes[3] = 0xC0;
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
    EXPECT_EQ(f.reader.chunk, f.chunk.data());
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
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HostCall failing;
        RunResult expected;
    };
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

// A reader on a file of random bytes with chunks of chunkSize bytes, its
// buffer exactly one chunk long, so that the sanitized build reports any read
// of a byte past the chunk.
struct ReaderOnChunks {
    TestHost host;
    BitReader reader{};
    StreamInfo info{};
    std::vector<uint8_t> chunk;

    ReaderOnChunks(const std::vector<uint8_t>& bytes, uint16_t chunkSize) : chunk(chunkSize) {
        host.readLimit = chunkSize;
        host.putFile("DEMO.MP2", bytes);
        openInput(host, reader, info, "DEMO.MP2", chunk.data());
    }

    void expectSamePlace(const ReaderOnChunks& other) const {
        EXPECT_EQ(reader.state, other.reader.state);
        EXPECT_EQ(reader.limit, other.reader.limit);
        EXPECT_EQ(reader.bytePos, other.reader.bytePos);
        EXPECT_EQ(reader.bitPos, other.reader.bitPos);
        EXPECT_EQ(host.count(HostCall::ReadFile), other.host.count(HostCall::ReadFile));
    }
};

std::vector<uint8_t> randomStream(size_t size, unsigned seed, unsigned oneBitIn = 2) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes = validHeaderThen({});
    while (bytes.size() < size) {
        uint8_t byte = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (random() % oneBitIn == 0) byte = static_cast<uint8_t>(byte | 1u << bit);
        bytes.push_back(byte);
    }
    return bytes;
}

// From every bit of a chunk, runs of every length up to 120 bits: where the
// cursor opens, the run's reads give what readBits gives, they leave the
// reader where readBits leaves it, and readBits over the same run reads no
// next chunk. Runs that end at the chunk's last bit or beyond are refused.
TEST(BitCursor, OpensOnlyOverRunsWithinTheChunkAndReadsAsReadBits) {
    for (const uint16_t chunkSize : {uint16_t{9}, uint16_t{16}, uint16_t{23}, uint16_t{40}}) {
        const std::vector<uint8_t> bytes = randomStream(3u * chunkSize, chunkSize);
        unsigned opened = 0;
        for (uint32_t start = 0; start < 8u * chunkSize; ++start) {
            for (uint32_t length = 1; length <= 120; ++length) {
                ReaderOnChunks viaCursor(bytes, chunkSize);
                ReaderOnChunks viaReads(bytes, chunkSize);
                for (ReaderOnChunks* r : {&viaCursor, &viaReads})
                    setReadPosition(r->reader, static_cast<uint16_t>(start / 8),
                                    static_cast<uint8_t>(start % 8));
                BitCursor cursor{};
                if (!openCursor(viaCursor.reader, length, cursor)) continue;
                ++opened;
                SCOPED_TRACE(testing::Message() << "chunks of " << chunkSize << ", bit " << start
                                                << ", " << length << " bits");
                ASSERT_LT(start + length, 8u * chunkSize);
                std::mt19937 random(start * 131 + length);
                for (uint32_t left = length; left > 0;) {
                    const unsigned count =
                        1 + random() % (left < CURSOR_WIDEST_READ ? left : CURSOR_WIDEST_READ);
                    const uint64_t value = takeBits(cursor, count);
                    uint64_t expected = 0;
                    for (unsigned rest = count; rest > 0;) {
                        const unsigned part = rest < 25 ? rest : 25;
                        expected = expected << part | readBits(viaReads.reader, part);
                        rest -= part;
                    }
                    ASSERT_EQ(value, expected) << count << " bits, " << left << " left";
                    left -= count;
                }
                closeCursor(viaCursor.reader, cursor);
                viaCursor.expectSamePlace(viaReads);
                ASSERT_EQ(viaReads.host.count(HostCall::ReadFile), 1u);
                if (HasFailure()) return;
            }
        }
        EXPECT_GT(opened, 0u) << "chunks of " << chunkSize;
    }
}

TEST(BitCursor, NeverOpensUnlessReading) {
    struct Case {
        const char* what;
        size_t fileSize;
        unsigned failingRead;
    };
    const Case cases[] = {{"end of input", 20, 0}, {"failed read", 40, 2}};
    for (const Case& c : cases) {
        ReaderOnChunks f(randomStream(c.fileSize, 3), 20);
        if (c.failingRead) f.host.failCall(HostCall::ReadFile, c.failingRead);
        setReadPosition(f.reader, 19, 0);
        readBits(f.reader, 8);
        ASSERT_NE(f.reader.state, READ_OK) << c.what;
        // The state is final, so even a fresh chunk's worth of room does not count.
        f.reader.limit = 20;
        f.reader.bytePos = 0;
        BitCursor cursor{};
        EXPECT_FALSE(openCursor(f.reader, 1, cursor)) << c.what;
    }
}

// skipZeroBits from the given bit, run after run to the end of the stream,
// against readBits of one bit repeated until a 1 bit comes or the reader
// stops: the same value, the reader in the same place, the same reads.
void expectSkipsAsOneBitReads(const std::vector<uint8_t>& bytes, uint16_t chunkSize,
                              unsigned failingRead, uint32_t start) {
    ReaderOnChunks skip(bytes, chunkSize);
    ReaderOnChunks bitByBit(bytes, chunkSize);
    for (ReaderOnChunks* r : {&skip, &bitByBit}) {
        if (failingRead) r->host.failCall(HostCall::ReadFile, failingRead);
        setReadPosition(r->reader, static_cast<uint16_t>(start / 8),
                        static_cast<uint8_t>(start % 8));
    }
    SCOPED_TRACE(testing::Message()
                 << bytes.size() << " bytes in chunks of " << chunkSize << ", from bit " << start);
    for (unsigned run = 0; run < 400; ++run) {
        uint32_t expected = 0;
        while (expected == 0) {
            expected = readBits(bitByBit.reader, 1);
            if (bitByBit.reader.state != READ_OK) break;
        }
        ASSERT_EQ(skipZeroBits(skip.reader), expected) << "run " << run;
        skip.expectSamePlace(bitByBit);
        if (::testing::Test::HasFailure() || bitByBit.reader.state != READ_OK) break;
    }
}

// From every bit of streams of mostly zeros (runs that cross chunk ends, a 1
// bit as the last of a chunk or of the file, zeros to the end), over chunks
// of a few bytes, and with a read of the next chunk that fails.
TEST(SkipZeroBits, AsOneBitReadsUntilAOne) {
    struct Case {
        size_t fileSize;
        uint16_t chunkSize;
        unsigned oneBitIn;
        unsigned failingRead;
    };
    const Case cases[] = {
        {40, 5, 16, 0},    {40, 7, 40, 0}, {64, 13, 200, 0}, {300, 64, 100, 0},
        {64, 13, 1000, 0}, {40, 5, 16, 3}, {90, 9, 300, 2},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = randomStream(c.fileSize, c.chunkSize, c.oneBitIn);
        SCOPED_TRACE(testing::Message() << "one bit in " << c.oneBitIn);
        for (uint32_t start = 32; start < 8u * c.chunkSize; ++start) {
            expectSkipsAsOneBitReads(bytes, c.chunkSize, c.failingRead, start);
            if (HasFailure()) return;
        }
    }
}

// Long runs of zero bytes, as in a file padded or zeroed at its end, which
// the skip takes eight bytes at a time: runs of every length from 0 to 80
// bytes, each ending in one set bit anywhere in its byte, then zeros to the
// end of the file; over chunks whose ends fall everywhere in the runs, from
// every bit of the first bytes, and with a read of the next chunk failing
// inside a run.
TEST(SkipZeroBits, LongZeroRunsAsOneBitReads) {
    std::mt19937 random(11);
    std::vector<uint8_t> bytes = validHeaderThen({});
    for (unsigned length = 0; length <= 80; ++length) {
        bytes.resize(bytes.size() + length, 0);
        bytes.push_back(static_cast<uint8_t>(1u << (random() % 8)));
    }
    bytes.resize(bytes.size() + 700, 0);
    const struct {
        uint16_t chunkSize;
        unsigned failingRead;
    } cases[] = {{29, 0}, {64, 0}, {257, 0}, {4096, 0}, {61, 5}, {300, 4}};
    for (const auto& c : cases) {
        for (uint32_t start = 32; start < 32 + 8 * 24; ++start) {
            expectSkipsAsOneBitReads(bytes, c.chunkSize, c.failingRead, start);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
