// The PCM buffer fed as the decode run feeds it, a granule of 96 samples at a
// time: the same bytes, offset, count, file and writes as the samples handed
// over one by one, wherever the granules meet the buffer's end and whichever
// write of a flush fails; and the buffer's first flush in a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pcm/pcm.h"
#include "tests/pcm/pcm_samples.h"
#include "tests/support/core_extras.h"
#include "tests/support/test_host.h"

namespace {

// What the tests mark the storage with before any sample: a byte the buffer
// was not given shows as one.
constexpr uint8_t UNWRITTEN = 0xA5;

// One PCM output on a recording host, its storage marked, the output file
// created, and the buffer's next sample at writeOffset.
struct Output {
    RecordingHost host;
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE, UNWRITTEN);
    PcmBuffer pcm{};

    explicit Output(uint16_t writeOffset = 0, unsigned failingWrite = 0) {
        openPcmOutput(pcm, host, storage.data());
        host.createForWriting("DEMO.WAV", pcm.outputFile);
        pcm.writeOffset = writeOffset;
        if (failingWrite != 0) host.failCall(HostCall::WriteFile, failingWrite);
    }
    Output(const Output&) = delete;  // the buffer points at this host and storage

    const std::vector<uint8_t>& file() const { return host.file("DEMO.WAV"); }
};

// Everything the buffer leaves behind that the run or the file sees.
void expectSameOutput(const Output& expected, const Output& actual, const std::string& where) {
    ASSERT_EQ(actual.pcm.writeOffset, expected.pcm.writeOffset) << where;
    ASSERT_EQ(actual.pcm.bytesWritten, expected.pcm.bytesWritten) << where;
    ASSERT_EQ(actual.host.writeSizes, expected.host.writeSizes) << where;
    ASSERT_TRUE(actual.storage == expected.storage) << where << ": the buffers differ";
    ASSERT_TRUE(actual.file() == expected.file()) << where << ": the files differ";
}

TEST(PcmOutput, OpensEmptyWithNothingWritten) {
    RecordingHost host;
    std::vector<uint8_t> storage(PCM_BUFFER_SIZE, UNWRITTEN);
    PcmBuffer pcm{};
    pcm.writeOffset = 1234;
    pcm.bytesWritten = 99;
    openPcmOutput(pcm, host, storage.data());
    EXPECT_EQ(pcm.storage, storage.data());
    EXPECT_EQ(pcm.host, &host);
    EXPECT_EQ(pcm.writeOffset, 0);
    EXPECT_EQ(pcm.bytesWritten, 0u);
    ASSERT_TRUE(host.createForWriting("DEMO.WAV", pcm.outputFile));
    ASSERT_EQ(appendSample(pcm, 0x0102), RUN_OK);
    EXPECT_EQ(storage[0], 0x02);
    EXPECT_EQ(storage[1], 0x01);
    EXPECT_EQ(host.calls, (std::vector<HostCall>{HostCall::CreateForWriting}));
}

// One call with any number of samples: every full buffer written out on the
// way, two writes each, the rest kept.
TEST(PcmOutput, RunsOfAnyLengthInOneCall) {
    for (unsigned count : {0u, 1u, 96u, 32767u, 32768u, 32769u, 65536u, 100000u}) {
        SCOPED_TRACE(count);
        Output out;
        const std::vector<int16_t> samples = patternSamples(0, count);
        ASSERT_EQ(appendSamples(out.pcm, samples.data(), count), RUN_OK);
        const unsigned fullBuffers = count / 32768;
        std::vector<uint16_t> writes;
        for (unsigned n = 0; n < fullBuffers; ++n) writes.insert(writes.end(), {65535, 1});
        EXPECT_EQ(out.host.writeSizes, writes);
        EXPECT_EQ(out.pcm.bytesWritten, uint64_t{fullBuffers} * PCM_BUFFER_SIZE);
        EXPECT_EQ(out.pcm.writeOffset, 2 * (count % 32768));
        EXPECT_EQ(out.file(), patternBytes(0, uint64_t{fullBuffers} * 32768));
        const std::vector<uint8_t> kept =
            patternBytes(uint64_t{fullBuffers} * 32768, count % 32768);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), out.storage.begin()));
    }
}

// Three granules at every even offset from just before the buffer's end to
// far enough back that they fit, with no failing write or either write of
// the flush failing: appendSamples leaves what appendSample, sample by
// sample, leaves, and both what the buffer's rules say; so do the granules
// made in the place the buffer lends (samplesPlace, appendPlacedSamples), in
// the buffer itself where they fit before its end, else in its staging area.
// A failed write ends the granule at once: no sample after the one that
// filled the buffer is stored, and no later granule is taken.
TEST(PcmOutput, GranulesAtTheBufferEndAsSampleBySample) {
    constexpr unsigned GRANULES = 3;
    constexpr unsigned TOTAL = GRANULES * GRANULE_SAMPLES;
    const std::vector<int16_t> samples = patternSamples(0, TOTAL);
    for (unsigned before = 2; before <= 2 * TOTAL + 64; before += 2) {
        for (unsigned failing : {0u, 1u, 2u}) {
            const std::string where = std::to_string(before) + " bytes before the end, write " +
                                      std::to_string(failing) + " failing";
            const uint16_t start = static_cast<uint16_t>(PCM_BUFFER_SIZE - before);
            Output bySample(start, failing);
            Output byGranule(start, failing);
            Output byPlace(start, failing);
            // The granule whose sample fills the buffer, if one does.
            const unsigned fill = before / 2;
            const unsigned filling = fill <= TOTAL ? (fill - 1) / GRANULE_SAMPLES : GRANULES;
            for (unsigned g = 0; g < GRANULES; ++g) {
                RunResult expected = RUN_OK;
                for (unsigned n = 0; n < GRANULE_SAMPLES && expected == RUN_OK; ++n)
                    expected = appendSample(bySample.pcm, samples[g * GRANULE_SAMPLES + n]);
                const RunResult result = appendSamples(
                    byGranule.pcm, samples.data() + g * GRANULE_SAMPLES, GRANULE_SAMPLES);
                ASSERT_EQ(result, expected) << where << ", granule " << g;
                ASSERT_EQ(result, failing != 0 && g == filling ? RUN_WRITE_FAILED : RUN_OK)
                    << where << ", granule " << g;
                const uint16_t offset = byPlace.pcm.writeOffset;
                int16_t* const place = samplesPlace(byPlace.pcm, GRANULE_SAMPLES);
                const bool inBuffer = place != byPlace.pcm.staging;
                ASSERT_EQ(inBuffer, PCM_BUFFER_SIZE - offset >= 2 * GRANULE_SAMPLES) << where;
                std::copy_n(samples.data() + g * GRANULE_SAMPLES, GRANULE_SAMPLES, place);
                ASSERT_EQ(appendPlacedSamples(byPlace.pcm, place, GRANULE_SAMPLES), expected)
                    << where << ", granule " << g << (inBuffer ? " in the buffer" : " staged");
                if (result != RUN_OK) break;
            }
            expectSameOutput(bySample, byGranule, where);
            expectSameOutput(bySample, byPlace, where + ", made in place");
            if (::testing::Test::HasFatalFailure()) return;

            // The buffer's rules: the samples up to the one that fills it
            // stored from the start offset, then (after a good flush) the
            // rest from the buffer's start.
            const Output& out = byGranule;
            const unsigned stored = std::min(fill, TOTAL);
            const std::vector<uint8_t> first = patternBytes(0, stored);
            ASSERT_TRUE(std::equal(first.begin(), first.end(), out.storage.begin() + start))
                << where;
            std::vector<uint8_t> flushed(start, UNWRITTEN);
            flushed.insert(flushed.end(), first.begin(), first.end());
            if (fill > TOTAL) {
                EXPECT_EQ(out.pcm.writeOffset, start + 2 * TOTAL) << where;
                EXPECT_TRUE(out.host.writeSizes.empty()) << where;
                EXPECT_TRUE(out.file().empty()) << where;
            } else if (failing == 0) {
                const std::vector<uint8_t> rest = patternBytes(fill, TOTAL - fill);
                EXPECT_TRUE(std::equal(rest.begin(), rest.end(), out.storage.begin())) << where;
                EXPECT_EQ(out.pcm.writeOffset, rest.size()) << where;
                EXPECT_EQ(out.pcm.bytesWritten, PCM_BUFFER_SIZE) << where;
                EXPECT_EQ(out.file(), flushed) << where;
            } else {
                EXPECT_TRUE(std::all_of(out.storage.begin(), out.storage.begin() + start,
                                        [](uint8_t b) { return b == UNWRITTEN; }))
                    << where << ": a sample was stored after the failed write";
                EXPECT_EQ(out.pcm.writeOffset, 0) << where;
                EXPECT_EQ(out.pcm.bytesWritten, 0u) << where;
                EXPECT_EQ(out.host.writeSizes.size(), failing) << where;
                flushed.resize(failing == 1 ? 0 : 65535);
                EXPECT_EQ(out.file(), flushed) << where;
            }
        }
    }
}

// 65,536 bytes are 1,024 rows of 32 samples: granule after granule, the
// buffer first fills at the end of row 0 of granule 5 of the 29th frame, and
// the next row starts the buffer anew.
TEST(PcmOutput, FirstFlushAtTheEndOfRowZeroOfGranuleFiveOfFrame29) {
    Output out;
    const unsigned before = 28 * GRANULES_PER_FRAME + 5;
    const std::vector<int16_t> samples = patternSamples(0, (before + 1) * GRANULE_SAMPLES);
    for (unsigned g = 0; g < before; ++g)
        ASSERT_EQ(appendSamples(out.pcm, samples.data() + g * GRANULE_SAMPLES, GRANULE_SAMPLES),
                  RUN_OK);
    EXPECT_EQ(out.host.count(HostCall::WriteFile), 0u);
    EXPECT_EQ(out.pcm.writeOffset, PCM_BUFFER_SIZE - 64);

    ASSERT_EQ(appendSamples(out.pcm, samples.data() + before * GRANULE_SAMPLES, GRANULE_SAMPLES),
              RUN_OK);
    EXPECT_EQ(out.host.writeSizes, (std::vector<uint16_t>{65535, 1}));
    EXPECT_EQ(out.pcm.bytesWritten, PCM_BUFFER_SIZE);
    EXPECT_EQ(out.pcm.writeOffset, 2 * 64) << "rows 1 and 2 after the flush";
    EXPECT_EQ(out.file(), patternBytes(0, 32768));
}

}  // namespace
