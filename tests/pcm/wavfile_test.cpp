// The wave file and its PCM buffer: the header template, the two writes per
// full buffer, the remainder, the final sizes, the close, and what a failed
// host call leaves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pcm/pcm.h"
#include "tests/pcm/pcm_samples.h"
#include "tests/support/core_extras.h"
#include "tests/support/test_host.h"

namespace {

// Reads four bytes, lowest first, so 00 7D 00 00 gives 0x7D00, 32000. Each byte is widened before
// its shift, which keeps a high top byte out of the sign bit of an int. The index is unchecked: at
// + 3 must lie inside the vector.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// How a run hands its samples to the buffer: one by one, or a granule of 96
// at a time as the decode run does.
enum class Appending { OneByOne, ByGranule };

// Holds one PcmBuffer that SetUp wires to the fixture's own host. Tests that run a table of cases
// call start again with a host local to each case; pcm then points at that local host, so it must
// be wired anew before use once the case ends.
class WavFile : public ::testing::Test {
protected:
    RecordingHost host;
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE);
    PcmBuffer pcm{};
    // Index of the next pattern sample, which is also the number handed over since start, a failed
    // one included.
    uint64_t appended = 0;

    void SetUp() override { start(host); }

    // The output wired afresh to a host, nothing appended yet.
    void start(RecordingHost& on) {
        // Resets offset and byte count but not the storage, which keeps the bytes of an earlier
        // case. The pattern restarts at 0 with it, so that patternBytes(0, ...) describes the
        // file's data from its first byte.
        openPcmOutput(pcm, on, storage.data());
        appended = 0;
    }

    // Looks only at the fixture's host; a test that passed its own host to start has to ask that
    // one.
    const std::vector<uint8_t>& file() const { return host.file("DEMO.WAV"); }

    // Appends the next count samples of the pattern; stops at the first failure.
    RunResult append(uint64_t count, Appending way = Appending::OneByOne) {
        if (way == Appending::ByGranule) {
            while (count > 0) {
                // The last piece may be shorter than a granule, so any count is accepted, not just
                // multiples of 96.
                const unsigned n =
                    count < GRANULE_SAMPLES ? static_cast<unsigned>(count) : GRANULE_SAMPLES;
                const std::vector<int16_t> samples = patternSamples(appended, n);
                appended += n;
                count -= n;
                const RunResult result = appendSamples(pcm, samples.data(), n);
                if (result != RUN_OK) return result;
            }
            return RUN_OK;
        }
        for (uint64_t n = 0; n < count; ++n) {
            // The index moves on before the result is known, so the sample whose flush fails is
            // counted: a failure at the first full buffer leaves appended at 32768.
            const RunResult result = appendSample(pcm, sampleAt(appended++));
            if (result != RUN_OK) return result;
        }
        return RUN_OK;
    }

    // A whole run: header, frames of samples, remainder, final header, close.
    void runFrames(uint32_t frames, Appending way) {
        // The order matters: the remainder must be flushed before finishWavFile, which writes the
        // sizes from bytesWritten, and the close comes last. The function returns void because the
        // ASSERT macros need that.
        ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 32000), RUN_OK);
        ASSERT_EQ(append(uint64_t{frames} * SAMPLES_PER_FRAME, way), RUN_OK);
        ASSERT_EQ(flushPcmRemainder(pcm), RUN_OK);
        ASSERT_EQ(finishWavFile(pcm), RUN_OK);
        ASSERT_EQ(closeWavFile(pcm), RUN_OK);
    }

    void expectHeaderSizes(uint32_t riff, uint32_t data) const {
        // Checked first because le32 would read past the end of a shorter file. The RIFF size
        // stands at byte 4, the data size at byte 40.
        ASSERT_GE(file().size(), WAV_HEADER_SIZE);
        EXPECT_EQ(le32(file(), 4), riff);
        EXPECT_EQ(le32(file(), 40), data);
    }
};

TEST_F(WavFile, HeaderTemplateStatesTheStreamRate) {
    struct Case {
        uint32_t rate;
        std::array<uint8_t, 8> rateBytes;  // samples per second, then bytes per second
    };
    // The second four bytes are the rate times 2, one 16-bit mono sample each: 32000 gives 64000,
    // 0xFA00, and 48000 gives 96000, 0x17700, which needs a third byte.
    const Case cases[] = {
        {32000, {0x00, 0x7D, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00}},
        {48000, {0x80, 0xBB, 0x00, 0x00, 0x00, 0x77, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        RecordingHost freshHost;
        // Longer than the 44-byte header, so old bytes left behind would show up in the
        // comparison.
        freshHost.putFile("DEMO.WAV", std::vector<uint8_t>(100, 0xEE));
        start(freshHost);
        ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", c.rate), RUN_OK);
        // The format chunk is 16 bytes long, type 1 (PCM), one channel. Both size fields are 0
        // here, since they are filled in only by finishWavFile.
        std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                         'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
        for (uint8_t b : c.rateBytes) expected.push_back(b);
        for (uint8_t b : std::array<uint8_t, 12>{2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0})
            expected.push_back(b);
        EXPECT_EQ(freshHost.file("DEMO.WAV"), expected) << c.rate << ": an old file is emptied";
        EXPECT_EQ(freshHost.count(HostCall::CreateForWriting), 1u);
        EXPECT_EQ(freshHost.writeSizes, std::vector<uint16_t>{44});
        EXPECT_EQ(pcm.bytesWritten, 0u) << "the header is not counted";
    }
}

TEST_F(WavFile, SamplesAreLittleEndianWords) {
    // Creates the file without createWavFile, so there is no header write and writeSizes stays
    // empty as long as the samples remain in the buffer.
    ASSERT_TRUE(host.createForWriting("DEMO.WAV", pcm.outputFile));
    // Negative values show the two's complement bytes: -2 is 0xFFFE, stored FE FF, and -32768 is
    // 0x8000, stored 00 80.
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
    ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 32000), RUN_OK);
    // 65,534 bytes, one sample short of full, so the header is still the only write.
    ASSERT_EQ(append(32767), RUN_OK);
    EXPECT_EQ(host.writeSizes, std::vector<uint16_t>{44});
    EXPECT_EQ(pcm.bytesWritten, 0u);

    ASSERT_EQ(append(1), RUN_OK);
    // A write's count is 16 bits wide and cannot state 65,536, hence 65,535 bytes and then 1.
    EXPECT_EQ(host.writeSizes, (std::vector<uint16_t>{44, 65535, 1}));
    EXPECT_EQ(pcm.bytesWritten, 65536u);
    EXPECT_EQ(pcm.writeOffset, 0);
    EXPECT_EQ(std::vector<uint8_t>(file().begin() + 44, file().end()), patternBytes(0, 32768));
}

// k frames give floor(2,304k / 65,536) full buffers, two writes each, and one
// write of the rest unless nothing is left; then the header with the sizes,
// and the close. The same whether the samples come one by one or by granule.
TEST_F(WavFile, WholeRuns) {
    struct Case {
        uint32_t frames;
        uint16_t fullBuffers;
        uint16_t remainder;
    };
    // 28 frames is the longest run that never fills the buffer; 29 frames make 66,816 bytes, one
    // buffer and 1,280 over. 256 frames make exactly nine buffers, the case with no remainder
    // write.
    const Case cases[] = {
        {1, 0, 2304}, {28, 0, 64512}, {29, 1, 1280}, {256, 9, 0}, {291, 10, 15104},
    };
    for (Appending way : {Appending::OneByOne, Appending::ByGranule}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.frames << " frames, "
                         << (way == Appending::OneByOne ? "one by one" : "by granule"));
            RecordingHost freshHost;
            start(freshHost);
            runFrames(c.frames, way);

            std::vector<uint16_t> writes{44};
            for (unsigned n = 0; n < c.fullBuffers; ++n) writes.insert(writes.end(), {65535, 1});
            if (c.remainder != 0) writes.push_back(c.remainder);
            // The header rewritten at the end, after the single seek to the start.
            writes.push_back(44);
            EXPECT_EQ(freshHost.writeSizes, writes);
            EXPECT_EQ(freshHost.count(HostCall::SeekToStart), 1u);
            EXPECT_EQ(freshHost.count(HostCall::CloseFile), 1u);

            const uint32_t dataBytes = c.frames * 2304;
            EXPECT_EQ(pcm.bytesWritten, dataBytes);
            const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
            ASSERT_EQ(wav.size(), 44u + dataBytes);
            // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 header bytes
            // plus the data.
            EXPECT_EQ(le32(wav, 4), dataBytes + 36);
            EXPECT_EQ(le32(wav, 40), dataBytes);
            EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 4),
                      (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
            EXPECT_EQ(le32(wav, 24), 32000u) << "the rewrite keeps the other fields";
            EXPECT_TRUE(
                std::equal(wav.begin() + 44, wav.end(), patternBytes(0, dataBytes / 2).begin()));
        }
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
    // Buffer n is written by writes 2n and 2n + 1. A buffer is counted only when both succeed, so
    // in the last case the count stays at 65,536 although 65,535 bytes of the second buffer are
    // already in the file.
    const Case cases[] = {
        {"first write of the first buffer", 2, 0, 32768, 0},
        {"first write of the second buffer", 4, 0, 65536, 65536},
        {"short first write of the second buffer", 4, 1000, 65536, 65536},
        {"one-byte write of the second buffer", 5, 0, 65536, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost freshHost;
        // Set before createWavFile, because the header is write 1 in the host's numbering.
        freshHost.failCall(HostCall::WriteFile, c.failingWrite);
        freshHost.bytesStoredByFailedWrite = c.storedBytes;
        start(freshHost);
        ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 48000), RUN_OK);

        // More than the 65,536 samples that fill two buffers, so each case reaches its failing
        // write.
        EXPECT_EQ(append(100000), RUN_WRITE_FAILED);
        EXPECT_EQ(appended, c.samplesMade);
        EXPECT_EQ(pcm.bytesWritten, c.countedBytes);
        EXPECT_EQ(freshHost.count(HostCall::WriteFile), c.failingWrite)
            << "no write after the failure";

        const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
        // An odd number is a buffer's one-byte write, reached only after its 65,535 bytes were
        // stored: case 5 gives 65,536 + 65,535 = 131,071. An even number leaves just what the
        // failing write itself stored.
        const uint64_t stored = c.countedBytes + (c.failingWrite % 2 == 1 ? 65535 : c.storedBytes);
        ASSERT_EQ(wav.size(), 44 + stored);
        EXPECT_EQ(le32(wav, 4), 0u);
        EXPECT_EQ(le32(wav, 40), 0u);
        // The extra sample covers an odd byte count: 131,071 / 2 is 65,535 samples, one byte too
        // few to compare against.
        EXPECT_TRUE(
            std::equal(wav.begin() + 44, wav.end(), patternBytes(0, stored / 2 + 1).begin()));
    }
}

TEST_F(WavFile, FailedRemainderCountsItsBytesButLeavesTheHeaderAlone) {
    for (uint16_t stored : {uint16_t{0}, uint16_t{100}}) {
        SCOPED_TRACE(stored);
        RecordingHost freshHost;
        // One frame never fills the buffer, so write 2, straight after the header, is the
        // remainder.
        freshHost.failCall(HostCall::WriteFile, 2);
        freshHost.bytesStoredByFailedWrite = stored;
        start(freshHost);
        ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 32000), RUN_OK);
        ASSERT_EQ(append(SAMPLES_PER_FRAME), RUN_OK);
        EXPECT_EQ(flushPcmRemainder(pcm), RUN_WRITE_FAILED);
        // Unlike a full buffer, the remainder is counted even when its write fails, so after a
        // failure bytesWritten can exceed the data in the file.
        EXPECT_EQ(pcm.bytesWritten, 2304u);
        EXPECT_EQ(freshHost.file("DEMO.WAV").size(), 44u + stored);
        EXPECT_EQ(le32(freshHost.file("DEMO.WAV"), 40), 0u);
    }
}

// The host calls of the file itself, each failing in turn: the create, the
// template write, the seek and the rewrite at the end, and the close.
TEST_F(WavFile, FailuresOfTheFileCalls) {
    enum class FailingStep { Create, Finish, Close };
    struct Case {
        const char* what;
        HostCall failing;
        unsigned occurrence;
        uint16_t storedBytes;
        FailingStep step;
    };
    // With a single frame the writes are the template (1), the remainder (2) and the rewrite (3),
    // which is where the occurrence numbers come from.
    const Case cases[] = {
        {"create", HostCall::CreateForWriting, 1, 0, FailingStep::Create},
        {"template write", HostCall::WriteFile, 1, 0, FailingStep::Create},
        {"short template write", HostCall::WriteFile, 1, 20, FailingStep::Create},
        {"seek before the rewrite", HostCall::SeekToStart, 1, 0, FailingStep::Finish},
        {"rewrite", HostCall::WriteFile, 3, 0, FailingStep::Finish},
        {"short rewrite", HostCall::WriteFile, 3, 43, FailingStep::Finish},
        {"close", HostCall::CloseFile, 1, 0, FailingStep::Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost freshHost;
        freshHost.failCall(c.failing, c.occurrence);
        freshHost.bytesStoredByFailedWrite = c.storedBytes;
        start(freshHost);
        const RunResult created = createWavFile(pcm, "DEMO.WAV", 32000);
        if (c.step == FailingStep::Create) {
            EXPECT_EQ(created, RUN_WRITE_FAILED);
            if (c.failing == HostCall::CreateForWriting) {
                EXPECT_FALSE(freshHost.hasFile("DEMO.WAV"));
                EXPECT_TRUE(freshHost.writeSizes.empty()) << "no write without a file";
            } else {
                // The file exists by now and holds just the part of the template that was stored,
                // 0 or 20 bytes.
                EXPECT_EQ(freshHost.file("DEMO.WAV").size(), c.storedBytes);
            }
            continue;
        }
        ASSERT_EQ(created, RUN_OK);
        ASSERT_EQ(append(SAMPLES_PER_FRAME), RUN_OK);
        ASSERT_EQ(flushPcmRemainder(pcm), RUN_OK);
        const RunResult finished = finishWavFile(pcm);
        const std::vector<uint8_t>& wav = freshHost.file("DEMO.WAV");
        // The rewrite goes over the first 44 bytes in place, so even a failed or short one neither
        // cuts nor extends the file.
        EXPECT_EQ(wav.size(), 44u + 2304u) << "the file keeps its length";
        if (c.step == FailingStep::Close) {
            ASSERT_EQ(finished, RUN_OK);
            // The sizes are already final before the close, so a failed close shows only in its
            // result.
            EXPECT_EQ(le32(wav, 40), 2304u);
            EXPECT_EQ(closeWavFile(pcm), RUN_WRITE_FAILED);
            continue;
        }
        EXPECT_EQ(finished, RUN_WRITE_FAILED);
        // The data size fills bytes 40 to 43, so a rewrite that stops at or before 40 leaves the
        // template's 0. The 43-byte one has stored part of the field, and its value is not
        // checked.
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
        uint64_t bytesWritten;
        uint32_t riff;
        uint32_t data;
    };
    // The RIFF size, 36 more than the data, saturates first: 0xFFFFFFDB + 36 is exactly
    // 0xFFFFFFFF, while one byte more overflows it with the data size still exact. Plain
    // truncation would show in the sixth case as a data size of 2304.
    const Case cases[] = {
        {0xFFFFFFFFu - 36, 0xFFFFFFFFu, 0xFFFFFFDBu},
        {0xFFFFFFFFu - 35, 0xFFFFFFFFu, 0xFFFFFFDCu},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000u + 2304, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x1FFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 32000), RUN_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesWritten);
        // Sets the count directly, so no 4 GiB of samples are needed. Each finishWavFile seeks
        // back and rewrites the same header, which lets all cases share one file.
        pcm.bytesWritten = c.bytesWritten;
        ASSERT_EQ(finishWavFile(pcm), RUN_OK);
        expectHeaderSizes(c.riff, c.data);
        EXPECT_EQ(pcm.bytesWritten, c.bytesWritten);
    }
}

}  // namespace
