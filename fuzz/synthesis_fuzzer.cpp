// Every synthesis kernel set this processor runs (AVX2 on processors that
// have it), the 386 set's algorithm in C++ and the scalar set's integer way,
// against the portable set,
// granule by granule, over subband samples drawn from the input: each must
// make the same 96 samples and leave the same V ring and offset, bit for bit.
// The first input byte says where the run starts: from a reset, or at one of
// the ring's 16 offsets, the state opened there as a state whose offset was
// written by hand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "synth/synth.h"
#include "tests/support/i386_in_cpp.h"
#include "tests/support/scalar_integer.h"

namespace {

[[noreturn]] void fault(const char* set, const char* what) {
    std::fprintf(stderr, "synthesis fuzzer: %s set: %s\n", set, what);
    std::abort();
}

struct Synthesizer {
    const char* name;
    SynthesizeGranule kernels;
    SynthesisState state;
    int16_t pcm[GRANULE_SAMPLES];

    void start(uint8_t how) {
        state = SynthesisState{};
        if (how & 0x80) {
            openSynthesis(state, kernels);
            resetSynthesis(state);
        } else {
            state.offset = static_cast<uint16_t>((how % 16) * 64);
            openSynthesis(state, kernels);
        }
    }
};

constexpr size_t BYTES_PER_SAMPLE = 3;
constexpr size_t BYTES_PER_GRANULE = SUBBAND_LIMIT * 3 * BYTES_PER_SAMPLE;

// One sample from three bytes: the kinds of value that the faster sets treat
// apart (zero, the largest values, powers of two whose products have no
// fraction) and plain values within and beyond the decoder's range.
Fix24 sampleFrom(const uint8_t* b) {
    const int32_t sign = b[2] & 0x80 ? -1 : 1;
    switch (b[0] & 7) {
    case 0: return 0;
    case 1: return LARGEST_SCALED_SAMPLE;
    case 2: return -LARGEST_SCALED_SAMPLE;
    case 3: return sign * (Fix24{1} << (b[1] % 26));
    case 4: return sign * ((Fix24{b[1]} | 1) << (b[2] % 18));
    case 7: {
        const uint32_t any =
            uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[1];
        return static_cast<Fix24>(any);
    }
    default:  // within the decoder's range
        return ((int32_t{b[1]} << 8 | b[2]) - 32768) * (LARGEST_SCALED_SAMPLE / 32768);
    }
}

Synthesizer portable{"portable", synthesizeGranulePortable, {}, {}};
// The sets of this build that the processor runs, the portable one itself
// left out: it is the reference.
std::vector<Synthesizer> fast;

void compare(const Synthesizer& s) {
    if (std::memcmp(s.pcm, portable.pcm, sizeof portable.pcm) != 0)
        fault(s.name, "the samples differ");
    // The ring itself; what a set keeps beyond it is its own.
    if (std::memcmp(s.state.ring, portable.state.ring, SYNTH_RING_SIZE * sizeof(Fix24)) != 0)
        fault(s.name, "the V ring differs");
    if (s.state.offset != portable.state.offset ||
        s.state.resetPending != portable.state.resetPending)
        fault(s.name, "the ring's offset differs");
}

}  // namespace

// Says which sets are held against the portable one: every faster set the
// processor runs, and the 386 set's algorithm in C++ and the scalar set's
// integer way, which run anywhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint32_t features = processorFeatures();
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        const KernelSet& set = KERNEL_SETS[n];
        if (set.synthesizeGranule == synthesizeGranulePortable) continue;
        const bool runs = (set.needs & ~features) == 0;
        std::fprintf(stderr, "synthesis fuzzer: the %s set %s\n", set.name,
                     runs ? "against the portable one" : "is not run: this processor lacks it");
        if (runs) fast.push_back({set.name, set.synthesizeGranule, {}, {}});
    }
    for (const KernelSet* set : {&I386_IN_CPP, &SCALAR_INTEGER}) {
        std::fprintf(stderr, "synthesis fuzzer: the %s set against the portable one\n", set->name);
        fast.push_back({set->name, set->synthesizeGranule, {}, {}});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    portable.start(data[0]);
    for (Synthesizer& s : fast) s.start(data[0]);
    for (size_t at = 1; at + BYTES_PER_GRANULE <= size; at += BYTES_PER_GRANULE) {
        GranuleSamples samples;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < 3; ++r)
                samples[k][r] = sampleFrom(data + at + (k * 3 + r) * BYTES_PER_SAMPLE);
        synthesizeGranule(portable.state, samples, portable.pcm);
        for (Synthesizer& s : fast) {
            synthesizeGranule(s.state, samples, s.pcm);
            compare(s);
        }
    }
    return 0;
}
