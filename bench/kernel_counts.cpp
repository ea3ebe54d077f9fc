// One kernel of one set run over a number of granules and nothing else, for
// counting the instructions it executes under an emulator
// (bench/count-aarch64.sh): the count of a run over N granules less that of
// a run over none is N times the kernel's count per granule.
//
//   trilvx_kernel_counts SET synthesis|requantize SUBBANDS GRANULES
//
// The granules' samples are drawn at the frame decoder's amplitudes, with
// SUBBANDS (1 to 12) subbands that have samples: 12 where a 32 kHz stream's
// allocations use every subband, 8 at 48 kHz.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kernels/kernels.h"

namespace {

constexpr unsigned DRAWN = 64;  // granules drawn beforehand, taken in turn

const KernelSet* setNamed(const char* name) {
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n)
        if (std::strcmp(KERNEL_SETS[n].name, name) == 0) return &KERNEL_SETS[n];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const KernelSet* set = argc == 5 ? setNamed(argv[1]) : nullptr;
    const unsigned subbands = argc == 5 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    if (set == nullptr || subbands < 1 || subbands > SUBBAND_LIMIT) {
        std::fprintf(stderr,
                     "usage: trilvx_kernel_counts SET synthesis|requantize SUBBANDS GRANULES\n");
        return 2;
    }
    const bool synthesis = std::strcmp(argv[2], "synthesis") == 0;
    const unsigned granules = static_cast<unsigned>(std::atoi(argv[4]));

    std::mt19937 random(1);
    static GranuleSamples drawn[DRAWN];
    static uint16_t codes[DRAWN][GRANULE_VALUES];
    static SampleSteps steps;
    for (unsigned g = 0; g < DRAWN; ++g) {
        const Fix24 amplitude = static_cast<Fix24>(random() % LARGEST_SCALED_SAMPLE) + 1;
        std::uniform_int_distribution<Fix24> sample(-amplitude, amplitude);
        for (unsigned k = 0; k < subbands; ++k)
            for (Fix24& s : drawn[g][k]) s = sample(random);
        for (uint16_t& code : codes[g]) code = static_cast<uint16_t>(random() % 32768);
    }
    for (unsigned n = 0; n < GRANULE_VALUES; ++n) {
        steps.shift[n] = static_cast<int32_t>(random() % 8);
        steps.offset[n] = -(1 << 24);
        steps.c[n] = 22369621;      // 4/3, the largest C of the tables
        steps.factor[n] = 1 << 25;  // 2.0, the largest scale factor
    }

    static SynthesisState state;
    openSynthesis(state, set->synthesizeGranule);
    resetSynthesis(state);
    int16_t pcm[GRANULE_SAMPLES];
    Fix24 samples[GRANULE_VALUES];
    uint32_t check = 0;
    for (unsigned g = 0; g < granules; ++g) {
        if (synthesis) {
            synthesizeGranule(state, drawn[g % DRAWN], pcm);
            check += static_cast<uint16_t>(pcm[g % GRANULE_SAMPLES]);
        } else {
            set->requantizeGranule(codes[g % DRAWN], steps, samples);
            check += static_cast<uint32_t>(samples[g % GRANULE_VALUES]);
        }
    }
    std::printf("%u\n", check);
    return 0;
}
