// The synthesis path the program takes (AVX2 on processors that have it)
// against the portable path, granule by granule, over subband samples drawn
// from the input: both must leave the same PCM bytes, the same V ring and the
// same buffer state, bit for bit. The first input byte places the PCM buffer
// close to its end, so that rows which do not fit go out sample by sample
// and the full buffer is written in the middle of a granule.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/strict_host.h"
#include "synth/synth.h"

namespace {

[[noreturn]] void fault(const char* what) { fuzzFault("synthesis fuzzer", what); }

// Keeps every byte written, so both paths' files can be compared.
class OutputHost : public StrictHost {
public:
    std::vector<uint8_t> written;

    OutputHost() : StrictHost("synthesis fuzzer") {}
    bool writeFile(FileHandle, const uint8_t* bytes, uint16_t count) override {
        written.insert(written.end(), bytes, bytes + count);
        return true;
    }
};

typedef RunResult (*GranulePath)(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], PcmBuffer&);

struct Synthesizer {
    SynthesisState state;
    uint8_t storage[PCM_BUFFER_SIZE];
    StreamInfo info;
    PcmBuffer pcm;
    OutputHost host;

    void start(uint16_t writeOffset) {
        state = SynthesisState{};
        std::memset(storage, 0, sizeof storage);
        info = StreamInfo{};
        pcm = PcmBuffer{storage, writeOffset, 9, &host, &info, {}};
        host.written.clear();
        resetSynthesis(state);
    }
};

// The largest scaled sample the frame decoder makes: 32/15 in Fix24.
constexpr Fix24 LARGEST_SAMPLE = 35791394;
constexpr size_t BYTES_PER_SAMPLE = 3;
constexpr size_t BYTES_PER_GRANULE = SUBBAND_LIMIT * 3 * BYTES_PER_SAMPLE;

// One sample from three bytes: the kinds of value that the fast path treats
// apart (zero, the largest values, powers of two whose products have no
// fraction) and plain values within and beyond the decoder's range.
Fix24 sampleFrom(const uint8_t* b) {
    const int32_t sign = b[2] & 0x80 ? -1 : 1;
    switch (b[0] & 7) {
    case 0: return 0;
    case 1: return LARGEST_SAMPLE;
    case 2: return -LARGEST_SAMPLE;
    case 3: return sign * (Fix24{1} << (b[1] % 26));
    case 4: return sign * ((Fix24{b[1]} | 1) << (b[2] % 18));
    case 7: {
        const uint32_t any = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[1];
        return static_cast<Fix24>(any);
    }
    default: return (int32_t{b[1]} << 8 | b[2]) * 1092 - 35782656;  // within +-32/15
    }
}

Synthesizer portable;
Synthesizer chosen;

void compare(const char* where) {
    if (std::memcmp(chosen.state.ring, portable.state.ring, SYNTH_RING_SIZE * sizeof(Fix24)) != 0 ||
        chosen.state.offset != portable.state.offset ||
        chosen.state.resetPending != portable.state.resetPending)
        fault(where);
    if (chosen.pcm.writeOffset != portable.pcm.writeOffset ||
        chosen.info.outputBytes != portable.info.outputBytes ||
        std::memcmp(chosen.storage, portable.storage, PCM_BUFFER_SIZE) != 0 ||
        chosen.host.written != portable.host.written)
        fault("the PCM differs");
}

}  // namespace

// Says which path is held against the portable one: where the processor has
// no faster path the two are the same and the comparison finds nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if TRILVX_SYNTH_AVX2
    const char* path = synthesisAvx2Supported() ? "AVX2" : "portable (no AVX2 here)";
#else
    const char* path = "portable (no fast path in this build)";
#endif
    std::fprintf(stderr, "synthesis fuzzer: the program's path is %s\n", path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // 0 to 254 samples before the buffer's end, always a whole sample.
    const uint16_t writeOffset = static_cast<uint16_t>(PCM_BUFFER_SIZE - 2u * (data[0] % 128));
    portable.start(writeOffset);
    chosen.start(writeOffset);
    for (size_t at = 1; at + BYTES_PER_GRANULE <= size; at += BYTES_PER_GRANULE) {
        Fix24 samples[SUBBAND_LIMIT][3];
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < 3; ++r)
                samples[k][r] = sampleFrom(data + at + (k * 3 + r) * BYTES_PER_SAMPLE);
        if (synthesizeGranulePortable(portable.state, samples, portable.pcm) != RUN_OK ||
            synthesizeGranule(chosen.state, samples, chosen.pcm) != RUN_OK)
            fault("a granule failed without a failed write");
        compare("the V ring differs");
    }
    return 0;
}
