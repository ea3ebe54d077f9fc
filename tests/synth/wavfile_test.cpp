// The PCM buffer and the wave file: the header template, the two writes per
// full buffer, the remainder, the final sizes, and what a failed write leaves.
#include <gtest/gtest.h>

#include <vector>

#include "synth/synth.h"
#include "tests/support/test_host.h"

namespace {

// The test host, also keeping the size of every write.
class RecordingHost : public TestHost {
public:
    std::vector<uint16_t> writeSizes;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        // Recorded before the call is forwarded, so a write that fails or comes up short is still
        // listed, with the size that was asked for.
        writeSizes.push_back(count);
        return TestHost::writeFile(handle, bytes, count);
    }
};

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    // Each byte is widened before its shift, because a plain uint8_t would promote to signed int
    // and a high top byte would shift into the sign bit. The bytes 00 7D 00 00 give 0x7D00, which
    // is 32000. There is no bounds check: at + 3 must lie inside the vector.
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The n-th sample of a run: a pattern that shows a lost, doubled or swapped byte.
int16_t sampleAt(uint64_t n) { return static_cast<int16_t>(n * 40503 + (n >> 16)); }

// Both arguments count samples, so the result holds 2 * count bytes. The multiplier in sampleAt
// repeats after 65536 samples, which is two full buffers; its n >> 16 term makes sample 65536 come
// out as 1 where sample 0 is 0, so a repeated buffer would show.
std::vector<uint8_t> patternBytes(uint64_t from, uint64_t count) {
    std::vector<uint8_t> bytes;
    for (uint64_t n = from; n < from + count; ++n) {
        const uint16_t word = static_cast<uint16_t>(sampleAt(n));
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

// Fixture that wires a PcmBuffer to its own storage, stream info and host. A test that swaps in a
// fresh host for each case also has to reset the write offset and the byte count before it appends
// samples, and the sample index if it compares the contents with the pattern.
class WavFile : public ::testing::Test {
protected:
    RecordingHost host;
    // PcmBuffer gets a raw pointer into this vector, so it must not be resized after SetUp.
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE);
    StreamInfo info{};
    PcmBuffer pcm{};
    // Index of the next pattern sample. It carries on across calls to append, so a buffer can be
    // filled in several steps.
    uint64_t appended = 0;

    void SetUp() override {
        pcm.storage = storage.data();
        pcm.host = &host;
        pcm.info = &info;
        ASSERT_TRUE(host.createForWriting("DEMO.WAV", pcm.outputFile));
    }

    // Reads from the fixture's host only. Tests that run on a fresh host must ask that host for
    // the file instead.
    const std::vector<uint8_t>& file() const { return host.file("DEMO.WAV"); }

    // Appends the next count samples of the pattern; stops at the first failure.
    RunResult append(uint64_t count) {
        for (uint64_t n = 0; n < count; ++n) {
            // The index advances before the result is known, so after a failure appended includes
            // the sample that reported it.
            const RunResult result = appendSample(pcm, sampleAt(appended++));
            if (result != RUN_OK) return result;
        }
        return RUN_OK;
    }

    // A whole run: header, frames of samples, remainder, final header.
    void runFrames(uint32_t frames) {
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
        // own checks.
        ASSERT_EQ(writeWavHeader(pcm, 32000), RUN_OK);
        ASSERT_EQ(append(uint64_t{frames} * SAMPLES_PER_FRAME), RUN_OK);
        // The remainder has to go out before the final header, since flushing adds to the byte
        // count that the header states.
        ASSERT_EQ(flushPcmRemainder(pcm), RUN_OK);
        ASSERT_EQ(finishWavFile(pcm), RUN_OK);
    }

    void expectHeaderSizes(uint32_t riff, uint32_t data) const {
        // Guards the two reads below, which would run past the end of a shorter file.
        ASSERT_GE(file().size(), WAV_HEADER_SIZE);
        EXPECT_EQ(le32(file(), 4), riff);
        EXPECT_EQ(le32(file(), 40), data);
    }
};

TEST_F(WavFile, HeaderTemplateStatesTheStreamRate) {
    struct Case {
        uint32_t rate;
        std::vector<uint8_t> rateBytes;  // samples per second, then bytes per second
    };
    // 32000 is 0x7D00, and at two bytes per sample 64000 is 0xFA00. For 48000 the byte rate is
    // 96000, or 0x17700, which needs a third byte.
    const Case cases[] = {
        {32000, {0x00, 0x7D, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00}},
        {48000, {0x80, 0xBB, 0x00, 0x00, 0x00, 0x77, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        RecordingHost freshHost;
        pcm.host = &freshHost;
        ASSERT_TRUE(freshHost.createForWriting("DEMO.WAV", pcm.outputFile));
        ASSERT_EQ(writeWavHeader(pcm, c.rate), RUN_OK);
        std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                         'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
        expected.insert(expected.end(), c.rateBytes.begin(), c.rateBytes.end());
        // Two bytes per sample frame and 16 bits per sample, then the data chunk with a size of
        // zero until the run is finished.
        const std::vector<uint8_t> tail = {2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(freshHost.file("DEMO.WAV"), expected) << c.rate;
        EXPECT_EQ(freshHost.writeSizes, std::vector<uint16_t>{44});
    }
}

TEST_F(WavFile, SamplesAreLittleEndianWords) {
    // The values cover both signs and both limits: -2 is 0xFFFE and is stored as FE FF, -32768 is
    // 0x8000 and is stored as 00 80.
    for (int16_t s : {int16_t{0x1234}, int16_t{-2}, int16_t{-32768}, int16_t{32767}, int16_t{1}}) {
        ASSERT_EQ(appendSample(pcm, s), RUN_OK);
    }
    const std::vector<uint8_t> expected = {0x34, 0x12, 0xFE, 0xFF, 0x00,
                                           0x80, 0xFF, 0x7F, 0x01, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 10), expected);
    EXPECT_EQ(pcm.writeOffset, 10);
    EXPECT_TRUE(host.writeSizes.empty());
}

TEST_F(WavFile, FirstFullBufferAfter32768Samples) {
    ASSERT_EQ(writeWavHeader(pcm, 32000), RUN_OK);
    // One sample short of full: 65534 bytes are buffered, and the header is still the only write.
    // Its 44 bytes do not enter outputBytes.
    ASSERT_EQ(append(32767), RUN_OK);
    EXPECT_EQ(host.writeSizes, std::vector<uint16_t>{44});
    EXPECT_EQ(info.outputBytes, 0u);

    ASSERT_EQ(append(1), RUN_OK);
    // A write count is a uint16_t and cannot hold 65536, so a full buffer goes out as 65535 bytes
    // and then 1.
    EXPECT_EQ(host.writeSizes, (std::vector<uint16_t>{44, 65535, 1}));
    EXPECT_EQ(info.outputBytes, 65536u);
    EXPECT_EQ(pcm.writeOffset, 0);
    EXPECT_EQ(std::vector<uint8_t>(file().begin() + 44, file().end()), patternBytes(0, 32768));
}

// k frames give floor(2,304k / 65,536) full buffers, two writes each, and one
// write of the rest unless nothing is left; then the header with the sizes.
TEST_F(WavFile, WholeRuns) {
    struct Case {
        uint32_t frames;
        uint16_t fullBuffers;
        uint16_t remainder;
    };
    // 29 frames make 66816 bytes, one buffer and 1280 over. 256 frames make 589824, exactly nine
    // buffers, so no remainder write is expected.
    const Case cases[] = {
        {1, 0, 2304}, {28, 0, 64512}, {29, 1, 1280}, {256, 9, 0}, {291, 10, 15104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        RecordingHost freshHost;
        pcm.host = &freshHost;
        pcm.writeOffset = 0;
        info.outputBytes = 0;
        // The expected contents start at sample 0, so the pattern must restart for each case.
        appended = 0;
        ASSERT_TRUE(freshHost.createForWriting("DEMO.WAV", pcm.outputFile));
        runFrames(c.frames);

        std::vector<uint16_t> writes{44};
        for (unsigned n = 0; n < c.fullBuffers; ++n) writes.insert(writes.end(), {65535, 1});
        if (c.remainder != 0) writes.push_back(c.remainder);
        writes.push_back(44);
        EXPECT_EQ(freshHost.writeSizes, writes);
        EXPECT_EQ(freshHost.count(HostCall::SeekToStart), 1u);

        const uint32_t dataBytes = c.frames * 2304;
        EXPECT_EQ(info.outputBytes, dataBytes);
        const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
        ASSERT_EQ(wav.size(), 44u + dataBytes);
        // The RIFF size leaves out the first 8 bytes of the file: 44 + dataBytes - 8.
        EXPECT_EQ(le32(wav, 4), dataBytes + 36);
        EXPECT_EQ(le32(wav, 40), dataBytes);
        EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 4),
                  (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
        EXPECT_EQ(le32(wav, 24), 32000u) << "the rewrite keeps the other fields";
        EXPECT_TRUE(
            std::equal(wav.begin() + 44, wav.end(), patternBytes(0, dataBytes / 2).begin()));
    }
}

// A write that fails, or stores only part of its bytes, ends the run where it
// happened: the header keeps its zero sizes, the count only what was flushed.
TEST_F(WavFile, FailedWriteDuringTheRun) {
    struct Case {
        const char* what;
        unsigned failingWrite;  // 1 is the header, 2 and 3 the first buffer
        uint16_t storedBytes;   // of the failing write
        uint64_t samplesMade;   // when appendSample reports the failure
        uint64_t countedBytes;
    };
    // Writes 4 and 5 belong to the second buffer, which fills at sample 65536. Only the first
    // buffer's 65536 bytes are counted then, even if part of the second was stored.
    const Case cases[] = {
        {"first write of the first buffer", 2, 0, 32768, 0},
        {"first write of the second buffer", 4, 0, 65536, 65536},
        {"short first write of the second buffer", 4, 1000, 65536, 65536},
        {"one-byte write of the second buffer", 5, 0, 65536, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost freshHost;
        freshHost.failCall(HostCall::WriteFile, c.failingWrite);
        freshHost.bytesStoredByFailedWrite = c.storedBytes;
        pcm.host = &freshHost;
        pcm.writeOffset = 0;
        info.outputBytes = 0;
        appended = 0;
        ASSERT_TRUE(freshHost.createForWriting("DEMO.WAV", pcm.outputFile));
        ASSERT_EQ(writeWavHeader(pcm, 48000), RUN_OK);

        EXPECT_EQ(append(100000), RUN_WRITE_FAILED);
        EXPECT_EQ(appended, c.samplesMade);
        EXPECT_EQ(info.outputBytes, c.countedBytes);
        EXPECT_EQ(freshHost.count(HostCall::WriteFile), c.failingWrite)
            << "no write after the failure";

        const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
        // An odd write number is the one-byte half of a buffer, so the 65535 bytes before it are
        // already in the file. Failing write 5 leaves 65536 + 65535 = 131071 data bytes.
        const uint64_t stored = c.countedBytes + (c.failingWrite % 2 == 1 ? 65535 : c.storedBytes);
        ASSERT_EQ(wav.size(), 44 + stored);
        EXPECT_EQ(le32(wav, 4), 0u);
        EXPECT_EQ(le32(wav, 40), 0u);
        // The stored length can be odd, so one more sample is generated to keep the pattern at
        // least as long as the range compared.
        EXPECT_TRUE(
            std::equal(wav.begin() + 44, wav.end(), patternBytes(0, stored / 2 + 1).begin()));
    }
}

TEST_F(WavFile, FailedRemainderCountsItsBytesButLeavesTheHeaderAlone) {
    for (uint16_t stored : {uint16_t{0}, uint16_t{100}}) {
        SCOPED_TRACE(stored);
        RecordingHost freshHost;
        // One frame does not fill the buffer, so the second write is the remainder.
        freshHost.failCall(HostCall::WriteFile, 2);
        freshHost.bytesStoredByFailedWrite = stored;
        pcm.host = &freshHost;
        pcm.writeOffset = 0;
        info.outputBytes = 0;
        ASSERT_TRUE(freshHost.createForWriting("DEMO.WAV", pcm.outputFile));
        ASSERT_EQ(writeWavHeader(pcm, 32000), RUN_OK);
        ASSERT_EQ(append(SAMPLES_PER_FRAME), RUN_OK);
        EXPECT_EQ(flushPcmRemainder(pcm), RUN_WRITE_FAILED);
        // Unlike a failed full buffer, the remainder is counted in full whether 0 or 100 of its
        // bytes were stored.
        EXPECT_EQ(info.outputBytes, 2304u);
        EXPECT_EQ(freshHost.file("DEMO.WAV").size(), 44u + stored);
        EXPECT_EQ(le32(freshHost.file("DEMO.WAV"), 40), 0u);
    }
}

TEST_F(WavFile, FailuresOfTheHeaderWrites) {
    struct Case {
        const char* what;
        HostCall failing;
        // Counts calls of the failing kind. With a single frame, write 1 is the template, 2 the
        // remainder and 3 the rewrite.
        unsigned occurrence;
        uint16_t storedBytes;
        bool atStart;  // writeWavHeader fails, else finishWavFile
    };
    const Case cases[] = {
        {"template write", HostCall::WriteFile, 1, 0, true},
        {"short template write", HostCall::WriteFile, 1, 20, true},
        {"seek before the rewrite", HostCall::SeekToStart, 1, 0, false},
        {"rewrite", HostCall::WriteFile, 3, 0, false},
        {"short rewrite", HostCall::WriteFile, 3, 43, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost freshHost;
        freshHost.failCall(c.failing, c.occurrence);
        freshHost.bytesStoredByFailedWrite = c.storedBytes;
        pcm.host = &freshHost;
        pcm.writeOffset = 0;
        info.outputBytes = 0;
        ASSERT_TRUE(freshHost.createForWriting("DEMO.WAV", pcm.outputFile));
        const RunResult start = writeWavHeader(pcm, 32000);
        if (c.atStart) {
            EXPECT_EQ(start, RUN_WRITE_FAILED);
            EXPECT_EQ(freshHost.file("DEMO.WAV").size(), c.storedBytes);
            continue;
        }
        ASSERT_EQ(start, RUN_OK);
        ASSERT_EQ(append(SAMPLES_PER_FRAME), RUN_OK);
        ASSERT_EQ(flushPcmRemainder(pcm), RUN_OK);
        EXPECT_EQ(finishWavFile(pcm), RUN_WRITE_FAILED);
        const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
        EXPECT_EQ(wav.size(), 44u + 2304u) << "the file keeps its length";
        // The data size sits at bytes 40 to 43. A rewrite cut off after 43 bytes has already
        // reached that field, so zero is expected only when it stopped at or before byte 40.
        if (c.storedBytes <= 40) {
            EXPECT_EQ(le32(wav, 40), 0u);
        }
        if (c.failing == HostCall::SeekToStart) {
            EXPECT_EQ(freshHost.writeSizes.size(), 2u) << "no write after the failed seek";
        }
    }
}

// Past 32 bits the sizes state 0xFFFFFFFF; the count itself keeps going.
TEST_F(WavFile, SizesSaturateBeyond32Bits) {
    struct Case {
        uint64_t outputBytes;
        uint32_t riff;
        uint32_t data;
    };
    // The RIFF size is the count plus 36, so it reaches the limit first. At 0xFFFFFFFF - 36 the
    // sum still fits exactly; one byte more and it saturates while the data size is still exact.
    const Case cases[] = {
        {0xFFFFFFFFu - 36, 0xFFFFFFFFu, 0xFFFFFFDBu},
        {0xFFFFFFFFu - 35, 0xFFFFFFFFu, 0xFFFFFFDCu},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000u + 2304, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x1FFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    ASSERT_EQ(writeWavHeader(pcm, 32000), RUN_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputBytes);
        // The count is set directly, as the sizes come from it and not from the length of the
        // file. The same 44-byte file is rewritten for each case.
        info.outputBytes = c.outputBytes;
        ASSERT_EQ(finishWavFile(pcm), RUN_OK);
        expectHeaderSizes(c.riff, c.data);
        EXPECT_EQ(info.outputBytes, c.outputBytes);
    }
}

}  // namespace
