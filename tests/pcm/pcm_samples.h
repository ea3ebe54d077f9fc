// What the PCM output tests share: a host that keeps the size of every
// write, and a run of samples whose bytes show a lost, doubled or swapped one.
#pragma once

#include <cstdint>
#include <vector>

#include "pcm/pcm.h"
#include "synth/synth.h"  // GRANULE_SAMPLES: what the synthesis hands on at a time
#include "tests/support/test_host.h"

// The test host, also keeping the size of every write.
class RecordingHost : public TestHost {
public:
    std::vector<uint16_t> writeSizes;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        writeSizes.push_back(count);
        return TestHost::writeFile(handle, bytes, count);
    }
};

// The n-th sample of a run.
inline int16_t sampleAt(uint64_t n) { return static_cast<int16_t>(n * 40503 + (n >> 16)); }

// Samples from to from + count - 1 of the run.
inline std::vector<int16_t> patternSamples(uint64_t from, uint64_t count) {
    std::vector<int16_t> samples;
    for (uint64_t n = from; n < from + count; ++n) samples.push_back(sampleAt(n));
    return samples;
}

// The same samples as the buffer and the file hold them: little-endian words.
inline std::vector<uint8_t> patternBytes(uint64_t from, uint64_t count) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : patternSamples(from, count)) {
        const uint16_t word = static_cast<uint16_t>(sample);
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}
