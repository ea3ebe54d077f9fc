// Polyphase synthesis: the filterbank that turns a granule of subband samples
// into 96 PCM samples, through the V vector held as a ring.
#pragma once

#include <cstddef>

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

// The room in the state that the kernel set that runs keeps for itself (its
// record), as large as the largest record of the sets a build for the
// processor may have: only one set runs at a time.
#if defined(__x86_64__)
// The FMA set's: four blocks of 4 KB of doubles, and two counts in a line of
// their own. Aligned for the 64-byte lines its blocks are laid out in.
constexpr unsigned SYNTH_AREA_BYTES = 4 * 4096 + 64;
constexpr unsigned SYNTH_AREA_ALIGNMENT = 64;
#elif defined(__aarch64__)
// The scalar set's: the ring as 1,024 doubles.
constexpr unsigned SYNTH_AREA_BYTES = 8 * SYNTH_RING_SIZE;
constexpr unsigned SYNTH_AREA_ALIGNMENT = 32;
#else
// The integer plan's (the 386 set's, and the scalar set's on any other
// processor): a copy of the ring's first SYNTH_RING_TAIL values, then a flag
// for each of the ring's 16 rows and their count, in five words.
constexpr unsigned SYNTH_AREA_BYTES = 4 * (SYNTH_RING_TAIL + SYNTH_RING_ROWS / 4 + 1);
constexpr unsigned SYNTH_AREA_ALIGNMENT = 32;
#endif

struct SynthesisState;

// A kernel set's synthesis of one granule: its three rows in order, for each
// the offset moved back by one row, the row matrixed into the ring and the
// ring windowed into 32 samples. The set keeps in the state's area whatever
// else it needs from one granule to the next.
typedef void (*SynthesizeGranule)(SynthesisState& state, const GranuleSamples& samples,
                                  int16_t pcm[GRANULE_SAMPLES]);

// The V vector held as a ring with a moving start, and the room beside it
// that the set that runs keeps for itself. Every set keeps ring[0] to
// ring[1023] and the offset as the portable set does; what it keeps in the
// area is its own record, declared in its own source (setRecord).
struct SynthesisState {
    // Aligned for whole-register loads.
    alignas(SYNTH_AREA_ALIGNMENT) Fix24 ring[SYNTH_RING_SIZE];
    // Directly after the ring, so that a set whose window reads past the
    // ring's end can begin its record with a copy of the ring's first values
    // (ringThenArea).
    alignas(SYNTH_AREA_ALIGNMENT) unsigned char area[SYNTH_AREA_BYTES];
    uint16_t offset;  // where the newest 64 matrixed values begin
    bool resetPending;
    // Which record the area holds (setRecordKind), or nullptr where it holds
    // none: the ring is new, or was written by hand or by another set. A set
    // finding another value rebuilds its record from the ring as it stands.
    const void* areaHolds;
    SynthesizeGranule synthesize;  // wired by openSynthesis
};
static_assert(offsetof(SynthesisState, ring) == 0);
static_assert(offsetof(SynthesisState, area) == sizeof(Fix24) * SYNTH_RING_SIZE,
              "the area lies directly after the ring");

// The ring and, directly after it, the area, as one run of values from the
// ring's first: for a set whose record begins with a copy of the ring's
// first values, so that its reads past the ring's end find that copy.
inline Fix24* ringThenArea(SynthesisState& state) { return reinterpret_cast<Fix24*>(&state); }
inline const Fix24* ringThenArea(const SynthesisState& state) {
    return reinterpret_cast<const Fix24*>(&state);
}

// A set's record in the area: Record, declared in the set's own source and
// checked here against the area's size and alignment.
template <class Record>
Record& setRecord(SynthesisState& state) {
    static_assert(sizeof(Record) <= SYNTH_AREA_BYTES, "the record fits the state's area");
    static_assert(alignof(Record) <= SYNTH_AREA_ALIGNMENT, "the area is aligned for the record");
    return *reinterpret_cast<Record*>(state.area);
}

// What names a kind of record in areaHolds: one address for each Record.
template <class Record>
inline constexpr char setRecordKind = 0;

// Whether the area holds a Record made from the ring as it stands.
template <class Record>
bool areaHolds(const SynthesisState& state) {
    return state.areaHolds == &setRecordKind<Record>;
}

// The area now holds a Record of the ring as it stands.
template <class Record>
void recordMade(SynthesisState& state) {
    state.areaHolds = &setRecordKind<Record>;
}

// The offset of the ring's next row: one row back from the newest, where
// the oldest row was (instead of the whole V vector moving forward).
constexpr uint16_t offsetOfNextRow(unsigned offset) {
    return static_cast<uint16_t>((offset - 64u) & (SYNTH_RING_SIZE - 1u));
}

// Wires the state to a kernel set's granule function, which makes its record
// from the ring as it stands before its next granule. A state whose ring or
// offset is written by hand is opened again before it is used.
void openSynthesis(SynthesisState& state, SynthesizeGranule synthesize);
// The next granule starts the run: the ring all zero, and the first row
// landing at offset 0.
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
// x86-64 processors with AVX-512F.
void synthesizeGranuleAvx512(SynthesisState& state, const GranuleSamples& samples,
                             int16_t pcm[GRANULE_SAMPLES]);
// 64-bit ARM, with NEON.
void synthesizeGranuleNeon(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]);
// The 386: the DOS program, and 32-bit x86.
void synthesizeGranuleI386(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]);
