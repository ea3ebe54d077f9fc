// Polyphase synthesis: the filterbank that turns a granule of subband samples
// into 96 PCM samples, through the V vector held as a ring.
#pragma once

#include "runtime/constants.h"
#include "runtime/fixed.h"

constexpr unsigned SYNTH_RING_SIZE = 1024;
constexpr unsigned SYNTH_MATRIX_ROWS = 64;
constexpr unsigned ROW_VALUES = 64;                                 // matrixed values of one row
constexpr unsigned SYNTH_RING_ROWS = SYNTH_RING_SIZE / ROW_VALUES;  // 16
constexpr unsigned ROW_SAMPLES = 32;                                // PCM samples of one row
constexpr unsigned GRANULE_ROWS = 3;                                // rows of one granule
constexpr unsigned GRANULE_SAMPLES = GRANULE_ROWS * ROW_SAMPLES;    // 96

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

// The synthesis tables, the one copy of each that every kernel set reads and
// derives its own arrangements from when it is compiled.
// Row i, column k: cos((16 + i)(2k + 1)pi/64) x 2^24, rounded to nearest,
// row after row; written by tools/gentables.
inline constexpr Fix24 SYNTH_MATRIX[SYNTH_MATRIX_ROWS * SUBBAND_LIMIT] = {
#include "synth/synth_matrix.dat"
};
// The 512-tap synthesis window D[0] to D[511] in Fix24, copied once from
// ISO/IEC 11172-3 Table B.3.
inline constexpr Fix24 SYNTH_WINDOW[512] = {
#include "synth/synth_window.dat"
};

// One granule's subband samples: samples[k][r] is row r of subband k.
typedef Fix24 GranuleSamples[SUBBAND_LIMIT][3];

// How far the ring runs on past its end, for a kernel set whose window reads
// every tap of a position at a fixed distance from the newest row instead of
// wrapping: the farthest read, from the ring's last row, is the end of tap
// 15's half row.
constexpr unsigned SYNTH_RING_TAIL = SYNTH_RING_SIZE - ROW_VALUES +
                                     SYNTH_TAP_OFFSETS[SYNTH_WINDOW_TAPS - 1] + ROW_SAMPLES -
                                     SYNTH_RING_SIZE;  // 960

struct SynthesisState;

#if defined(__x86_64__)
// Room for the FMA set (synth/synthesis_fma.cpp): four blocks of 4 KB, each
// for a pair of its window's position groups the rows it keeps as doubles
// and the pair's window coefficients.
constexpr unsigned FMA_BLOCKS = 4;
constexpr unsigned FMA_BLOCK_DOUBLES = 512;
#endif

// A kernel set's synthesis of one granule: its three rows in order, for each
// the offset moved back by one row, the row matrixed into the ring and the
// ring windowed into 32 samples. The set keeps in the state whatever it
// needs from one granule to the next.
typedef void (*SynthesizeGranule)(SynthesisState& state, const GranuleSamples& samples,
                                  int16_t pcm[GRANULE_SAMPLES]);

// The V vector held as a ring with a moving start, and what the kernel sets
// keep beside it. Every set keeps ring[0] to ring[1023] and the offset as
// the portable set does; the rest is each set's own business.
struct SynthesisState {
    // The ring, then room for a copy of its first values (SYNTH_RING_TAIL),
    // kept by a set that reads past the ring's end, as far as it reads.
    // Aligned for whole-register loads.
    alignas(32) Fix24 ring[SYNTH_RING_SIZE + SYNTH_RING_TAIL];
    uint16_t offset;  // where the newest 64 matrixed values begin
    bool resetPending;
    // False once openSynthesis has handed over the ring as it stands: before
    // its next granule the set takes it up, making its copy and its row
    // flags from the ring's values.
    bool takenUp;
    // For a set whose window has a faster form for small values: of each row
    // of the ring (by its offset / 64), 1 where the row may hold values too
    // large for that form, and how many rows may. Which values are too large
    // is the set's own measure.
    uint8_t largeRow[SYNTH_RING_ROWS];
    uint8_t largeRows;
    SynthesizeGranule synthesize;  // wired by openSynthesis
#if defined(__x86_64__)
    // The FMA set's blocks, the newest of the granules it keeps, and how
    // many granules' windows still read rows it took up from the ring.
    alignas(64) double fmaBlocks[FMA_BLOCKS * FMA_BLOCK_DOUBLES];
    uint8_t historyNewest;
    uint8_t historyTakenUp;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // The scalar set's copy of the ring as doubles (synth/synthesis_scalar.cpp).
    alignas(16) double ringDoubles[SYNTH_RING_SIZE];
#endif
};

// The offset of the ring's next row: one row back from the newest, where
// the oldest row was (instead of the whole V vector moving forward).
constexpr uint16_t offsetOfNextRow(unsigned offset) {
    return static_cast<uint16_t>((offset - 64u) & (SYNTH_RING_SIZE - 1u));
}

// Wires the state to a kernel set's granule function, which takes up the
// ring as it stands before its next granule. A state whose ring or offset is
// written by hand is opened again before it is used.
void openSynthesis(SynthesisState& state, SynthesizeGranule synthesize);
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
void synthesizeGranulePortable(SynthesisState& state, const GranuleSamples& samples,
                               int16_t pcm[GRANULE_SAMPLES]);
// Every processor without a faster set: plain C++ (synth/synthesis_scalar.cpp).
void synthesizeGranuleScalar(SynthesisState& state, const GranuleSamples& samples,
                             int16_t pcm[GRANULE_SAMPLES]);
// x86-64 processors with AVX2.
void synthesizeGranuleAvx2(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]);
// x86-64 processors with AVX2 and FMA (synth/synthesis_fma.h).
void synthesizeGranuleFma(SynthesisState& state, const GranuleSamples& samples,
                          int16_t pcm[GRANULE_SAMPLES]);
// 64-bit ARM, with NEON.
void synthesizeGranuleNeon(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]);
// The 386: the DOS program, and 32-bit x86.
void synthesizeGranuleI386(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]);
