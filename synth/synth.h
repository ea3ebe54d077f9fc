// Polyphase synthesis: the filterbank that turns a granule of subband samples
// into 96 PCM samples, through the V vector held as a ring.
#pragma once

#include "runtime/runtime.h"

constexpr unsigned SYNTH_RING_SIZE = 1024;
constexpr unsigned SYNTH_MATRIX_ROWS = 64;
constexpr unsigned ROW_SAMPLES = 32;                              // PCM samples of one row
constexpr unsigned GRANULE_ROWS = 3;                              // rows of one granule
constexpr unsigned GRANULE_SAMPLES = GRANULE_ROWS * ROW_SAMPLES;  // 96

constexpr unsigned SYNTH_WINDOW_TAPS = 16;  // window taps per PCM sample

// Where the window's tap t reads in the ring, from the newest row's offset:
// the first half of the row of age t for even t, the second half for odd t,
// that is 32 t + 64 floor((t + 1) / 2) (modulo the ring's size).
constexpr uint16_t SYNTH_TAP_OFFSETS[SYNTH_WINDOW_TAPS] = {0,   96,  128, 224, 256, 352, 384, 480,
                                                           512, 608, 640, 736, 768, 864, 896, 992};
static_assert([] {
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
        if (SYNTH_TAP_OFFSETS[t] != 32 * t + 64 * ((t + 1) / 2)) return false;
    return true;
}());

// Row i, column k: cos((16 + i)(2k + 1)pi/64) in Fix24, row after row.
extern const Fix24 SYNTH_MATRIX[SYNTH_MATRIX_ROWS * SUBBAND_LIMIT];
// The 512-tap synthesis window D[0] to D[511] in Fix24.
extern const Fix24 SYNTH_WINDOW[512];

// One granule's subband samples: samples[k][r] is row r of subband k.
typedef Fix24 GranuleSamples[SUBBAND_LIMIT][3];

struct SynthesisKernels;

// The V vector held as a ring with a moving start.
struct SynthesisState {
    alignas(32) Fix24 ring[SYNTH_RING_SIZE];  // aligned for whole-register loads
    uint16_t offset;                          // where the newest 64 matrixed values begin
    bool resetPending;
    const SynthesisKernels* kernels;  // wired by openSynthesis
};

// The kernels of the synthesis, one set for each kind of processor (chosen
// once in kernels/); every set makes the ring and the samples of the portable
// one, bit for bit.
struct SynthesisKernels {
    // Takes up the state's ring as it stands, for a set that keeps a copy of
    // its own; called by openSynthesis.
    void (*takeUp)(const SynthesisState& state);
    // The row'th row of the granule matrixed into the ring at its offset.
    void (*matrixRow)(SynthesisState& state, const GranuleSamples& samples, unsigned row);
    // The 32 PCM samples of the ring's newest row.
    void (*windowRow)(const SynthesisState& state, int16_t pcm[ROW_SAMPLES]);
    // The granule's three rows, in order: for each, the offset moved back by
    // one row, the row matrixed and windowed.
    void (*synthesizeGranule)(SynthesisState& state, const GranuleSamples& samples,
                              int16_t pcm[GRANULE_SAMPLES]);
};

// The offset of the ring's next row: one row back from the newest, where
// the oldest row was (instead of the whole V vector moving forward).
constexpr uint16_t offsetOfNextRow(unsigned offset) {
    return static_cast<uint16_t>((offset - 64u) & (SYNTH_RING_SIZE - 1u));
}

// A set's synthesizeGranule where it has nothing faster: the granule's three
// rows one by one, for each the offset moved to the next row's, the row
// matrixed and windowed by the set's own row kernels.
template <void (*MATRIX_ROW)(SynthesisState&, const GranuleSamples&, unsigned),
          void (*WINDOW_ROW)(const SynthesisState&, int16_t*)>
void synthesizeRowByRow(SynthesisState& state, const GranuleSamples& samples,
                        int16_t pcm[GRANULE_SAMPLES]) {
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        state.offset = offsetOfNextRow(state.offset);
        MATRIX_ROW(state, samples, row);
        WINDOW_ROW(state, pcm + ROW_SAMPLES * row);
    }
}

// Wires the state to a set of kernels, which take up its ring. A state whose
// ring or offset is written by hand is opened again before it is used.
void openSynthesis(SynthesisState& state, const SynthesisKernels& kernels);
// The next granule starts the run: its first row lands at offset 0.
void resetSynthesis(SynthesisState& state);
// Turns one granule into 96 PCM samples, rows 0, 1 and 2 in time order.
void synthesizeGranule(SynthesisState& state, const GranuleSamples& samples,
                       int16_t pcm[GRANULE_SAMPLES]);
// The PCM sample of a windowed sum: floor(acc / 512), clamped to 16 bits.
int16_t pcmFromAccumulator(Fix24 acc);

// The kernel sets, each in a file of its own; kernels/ lists the ones a build
// has. The portable set is every product and sum as written: the reference
// of the others.
extern const SynthesisKernels SYNTHESIS_PORTABLE;
// x86-64 processors with AVX2.
extern const SynthesisKernels SYNTHESIS_AVX2;
// The 386: the DOS program, and 32-bit x86.
extern const SynthesisKernels SYNTHESIS_I386;
