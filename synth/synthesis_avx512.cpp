// The polyphase synthesis on x86-64 processors with AVX-512F: the same rows,
// the same ring and the same samples as the portable set, bit for bit, with
// every product and its sum made by one fused multiply-add of doubles, eight
// to an instruction, each rounded toward minus infinity by the instruction
// itself.
//
// What keeps it exact:
// - The sums are the FMA set's (synth/synthesis_fma.cpp): every sum starts
//   at DOUBLE_SUM_START (synth/set_parts.h), and each step is
//   acc = fma(c * 2^-24, v, acc) for a table value c and an int32 v, rounded
//   toward minus infinity. The fused multiply-add adds exactly
//   floor(c * v / 2^24), the product that fixMul forms, and acc stays an
//   integer of the binade [2^52, 2^53), whose low 32 bits are the portable
//   set's wrapping sum.
// - The rounding is each instruction's own ({rd-sae}, on register operands
//   alone): no instruction here reads the MXCSR's rounding control, so the
//   caller's mode, whatever it is, neither changes the samples nor is
//   changed. Every other operation on doubles is exact under any rounding:
//   conversions from 32-bit lanes, and nothing else.
// - By the matrix's symmetries (synth/matrix_symmetry.h), 32 rows of
//   products (0 to 15 and 33 to 48) make the 64 values of a row, as in the
//   FMA set, all of it on the sums' low words, wrapping as the portable
//   set's values wrap.
// - Subbands from the last with a sample other than 0 on add exactly 0 to
//   every matrixed value and take no part.
//
// Its layout:
// - The window's 32 positions in four groups of eight lanes: positions 0 to
//   7 and 8 to 15 (group A), and positions 32 - i for i = 0 to 15 (group B,
//   position 16 in lane 0). Group A reads the values i and 32 + i of a row,
//   group B the values 32 - i, the negated ones, and 64 - i, which are
//   32 + i again but for lane 0 (values 48 and 32).
// - The rows of the newest six granules as doubles (history), each as eight
//   registers in those lanes: the first half of groups A and B, then the
//   second half of A and of B. Every read of a granule's windows is at a
//   fixed distance from one of six pointers.
// - A granule's three rows are matrixed together, each coefficient loaded
//   once for the three, and windowed together, each history row loaded once
//   for the three: the row of age a from the granule's newest is tap a of
//   row 2, tap a - 1 of row 1 and tap a - 2 of row 0, rows 0 and 2 reading
//   one half of it, row 1 the other. The three taps' coefficients stay in
//   registers while they are used, the twelve sums throughout. The ages go
//   from the oldest to the newest, so that the rows just matrixed, stored
//   as the windows begin, are read last.
// - Of the second halves, group A's lanes 8 to 15 and group B's are the
//   same values in a row the set has matrixed (rows 40 to 47 and 56 down to
//   49), read once for both. A row made from a ring as it stood, which need
//   not have the matrix's symmetries, is read each from its own place.
#include "simd/avx512.h"
#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"
#include "synth/synth.h"

using namespace simd;

namespace {

// ---------------------------------------------------------------------------
// Lanes
// ---------------------------------------------------------------------------

constexpr unsigned LANES = 8;
constexpr unsigned GROUPS = ROW_SAMPLES / LANES;  // 4: A low, A high, B low, B high

// The window position of lane l of group g.
constexpr unsigned groupPosition(unsigned g, unsigned l) {
    const unsigned i = LANES * (g % 2) + l;  // 0 to 15
    return g < 2 ? i : (i == 0 ? 16 : 32 - i);
}

static_assert([] {
    bool seen[ROW_SAMPLES] = {};
    for (unsigned g = 0; g < GROUPS; ++g)
        for (unsigned l = 0; l < LANES; ++l) seen[groupPosition(g, l)] = true;
    for (bool s : seen)
        if (!s) return false;
    return true;
}());

// A history row: register h < 4 holds the first-half values of group h's
// positions, register 4 + h their second-half values (32 on from them).
constexpr unsigned HISTORY_REGISTERS = 2 * GROUPS;
constexpr unsigned HISTORY_ROW = HISTORY_REGISTERS * LANES;  // 64 doubles

// Value n of a history row is the row's value historyIndex(n).
constexpr unsigned historyIndex(unsigned n) {
    const unsigned h = n / LANES, l = n % LANES;
    return (h < GROUPS ? 0 : 32) + groupPosition(h % GROUPS, l);
}

// A granule's rows in the history, newest first: row 2 of the granule, then
// row 1, then row 0. The windows of its row j read the rows of ages 2 - j to
// 17 - j from its newest, and so the newest six granules.
constexpr unsigned NEWEST_ROW = GRANULE_ROWS - 1;
constexpr unsigned GRANULE_AGES = SYNTH_WINDOW_TAPS + NEWEST_ROW;  // 18
constexpr unsigned HISTORY_GRANULES = 6;
static_assert(HISTORY_GRANULES * GRANULE_ROWS == GRANULE_AGES);
constexpr unsigned HISTORY_GRANULE = GRANULE_ROWS * HISTORY_ROW;  // 192 doubles

// What the set keeps in the state: the history, the place of its newest
// granule, and how many granules' windows still read rows made from the
// ring as it stood rather than matrixed by the set.
struct Avx512Record {
    alignas(64) double history[HISTORY_GRANULES * HISTORY_GRANULE];
    uint8_t newest;
    uint8_t granulesReadingRing;
};

Avx512Record& record(SynthesisState& state) { return setRecord<Avx512Record>(state); }

// ---------------------------------------------------------------------------
// Tables, as doubles: the coefficient times 2^-24, exactly
// ---------------------------------------------------------------------------

// For each subband, the coefficients of rows 0 to 7, 8 to 15, 48 and 33 to
// 39, and 40 to 47: matrix rows i and 32 + i in lane i, but row 48 for 32.
constexpr unsigned MATRIX_REGISTERS = 4;

constexpr unsigned matrixRow(unsigned v, unsigned l) {
    const unsigned i = LANES * (v % 2) + l;
    return v < 2 ? i : (i == 0 ? 48 : 32 + i);
}

struct MatrixColumns {
    alignas(64) double lanes[SUBBAND_LIMIT][MATRIX_REGISTERS][LANES];
};

constexpr MatrixColumns arrangeMatrix() {
    MatrixColumns columns{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned v = 0; v < MATRIX_REGISTERS; ++v)
            for (unsigned l = 0; l < LANES; ++l)
                columns.lanes[k][v][l] = matrixCoefficient(matrixRow(v, l), k) * FIX24_SCALE;
    return columns;
}

// For each tap, the coefficients of the four groups' positions.
struct WindowTaps {
    alignas(64) double lanes[SYNTH_WINDOW_TAPS][GROUPS][LANES];
};

constexpr WindowTaps arrangeWindow() {
    WindowTaps taps{};
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
        for (unsigned g = 0; g < GROUPS; ++g)
            for (unsigned l = 0; l < LANES; ++l)
                taps.lanes[t][g][l] = SYNTH_WINDOW[32 * t + groupPosition(g, l)] * FIX24_SCALE;
    return taps;
}

// For rows 0 to 15: the power of two in each coefficient (none is 0). A
// product N * s has a fraction exactly when the powers of two in N and s add
// up to less than 24.
struct MatrixTwos {
    alignas(64) int32_t lanes[SUBBAND_LIMIT][16];
};

constexpr MatrixTwos arrangeTwos() {
    MatrixTwos twos{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned i = 0; i < 16; ++i)
            twos.lanes[k][i] = static_cast<int32_t>(trailingZeroBits(matrixCoefficient(i, k)));
    return twos;
}

constexpr MatrixColumns MATRIX = arrangeMatrix();
constexpr WindowTaps WINDOW = arrangeWindow();
constexpr MatrixTwos MATRIX_TWOS = arrangeTwos();

// ---------------------------------------------------------------------------
// The record made from a ring
// ---------------------------------------------------------------------------

// The history made from the ring as it stands: the ring's 16 rows, newest
// first, in the granules from 0 on. The next granule's rows take the place
// of the last granule, whose first row is the ring's oldest, which none of
// its windows read. Until the windows read none of these rows, each value
// is read from its own place.
void makeRecord(SynthesisState& state) {
    Avx512Record& r = record(state);
    for (unsigned age = 0; age < SYNTH_RING_ROWS; ++age) {
        const Fix24* row = state.ring + ((state.offset + ROW_VALUES * age) & (SYNTH_RING_SIZE - 1));
        double* to =
            r.history + HISTORY_GRANULE * (age / GRANULE_ROWS) + HISTORY_ROW * (age % GRANULE_ROWS);
        for (unsigned n = 0; n < HISTORY_ROW; ++n) to[n] = row[historyIndex(n)];
    }
    r.newest = 0;
    r.granulesReadingRing = HISTORY_GRANULES - 1;
    recordMade<Avx512Record>(state);
}

// ---------------------------------------------------------------------------
// What the samples of a granule are
// ---------------------------------------------------------------------------

constexpr unsigned GRANULE_VALUES_COUNT = SUBBAND_LIMIT * GRANULE_ROWS;  // 36

// Of the samples n = 3 k + r (subband k, row r) as GranuleSamples holds
// them, those of row r.
constexpr uint64_t rowBits(unsigned row) {
    uint64_t bits = 0;
    for (unsigned n = row; n < GRANULE_VALUES_COUNT; n += GRANULE_ROWS) bits |= uint64_t{1} << n;
    return bits;
}

struct SampleKinds {
    unsigned subbands;              // one more than the last subband with a sample other than 0
    bool everyFraction;             // every sample 0 or with one of MATRIX_EVERY_FRACTION_BITS set
    int32_t nonzero[GRANULE_ROWS];  // of each row, the samples other than 0
};

// The 36 samples as three registers of sixteen lanes: samples 0 to 15, 16
// to 31, and 20 to 35, read as they lie (the last four in lanes 12 to 15).
struct GranuleLanes {
    I32x16 v[3];
};
constexpr unsigned LAST_LANES_FIRST = GRANULE_VALUES_COUNT - 16;  // 20

AVX512_INLINE GranuleLanes granuleLanes(const GranuleSamples& samples) {
    const Fix24* all = &samples[0][0];
    return {{load16(all), load16(all + 16), load16(all + LAST_LANES_FIRST)}};
}

// Of the 36 samples, those other than 0 (or, with FRACTION, those with one
// of MATRIX_EVERY_FRACTION_BITS set), sample n as bit n.
template <bool FRACTION>
AVX512_INLINE uint64_t sampleBits(const GranuleLanes& lanes) {
    unsigned bits[3];
    for (unsigned n = 0; n < 3; ++n)
        bits[n] = nonzeroLanes(
            FRACTION ? lanes.v[n] & static_cast<int32_t>(MATRIX_EVERY_FRACTION_BITS) : lanes.v[n]);
    return uint64_t{bits[0]} | uint64_t{bits[1]} << 16 |
           uint64_t{bits[2] >> (32 - LAST_LANES_FIRST)} << 32;
}

AVX512_INLINE SampleKinds sampleKinds(const GranuleLanes& lanes) {
    const uint64_t nonzero = sampleBits<false>(lanes);
    const uint64_t fraction = sampleBits<true>(lanes);
    SampleKinds kinds;
    kinds.subbands = nonzero == 0 ? 0 : (63 - __builtin_clzll(nonzero)) / GRANULE_ROWS + 1;
    kinds.everyFraction = nonzero == fraction;
    for (unsigned r = 0; r < GRANULE_ROWS; ++r)
        kinds.nonzero[r] = __builtin_popcountll(nonzero & rowBits(r));
    return kinds;
}

// ---------------------------------------------------------------------------
// The matrixing of a granule's three rows
// ---------------------------------------------------------------------------

// The sums of the four matrix registers for the granule's three rows, each
// coefficient register loaded once for the three: twelve sums apart.
AVX512_INLINE void matrixSums(const GranuleLanes& lanes, unsigned subbands,
                              F64x8 sums[GRANULE_ROWS][MATRIX_REGISTERS]) {
    // Samples 28 to 31 twice over, the same values.
    alignas(64) double values[GRANULE_VALUES_COUNT + 4];
    store(values, toDoubles(lowLanes(lanes.v[0])));
    store(values + 8, toDoubles(highLanes(lanes.v[0])));
    store(values + 16, toDoubles(lowLanes(lanes.v[1])));
    store(values + 24, toDoubles(highLanes(lanes.v[1])));
    store(values + LAST_LANES_FIRST + 8, toDoubles(highLanes(lanes.v[2])));
    const F64x8 start = broadcast8(DOUBLE_SUM_START);
    for (unsigned j = 0; j < GRANULE_ROWS; ++j)
        for (unsigned v = 0; v < MATRIX_REGISTERS; ++v) sums[j][v] = start;
    for (unsigned k = 0; k < subbands; ++k) {
        F64x8 s[GRANULE_ROWS];
        for (unsigned j = 0; j < GRANULE_ROWS; ++j) s[j] = broadcast8(values[GRANULE_ROWS * k + j]);
        for (unsigned v = 0; v < MATRIX_REGISTERS; ++v) {
            const F64x8 c = load(MATRIX.lanes[k][v]);
            for (unsigned j = 0; j < GRANULE_ROWS; ++j)
                sums[j][v] = fusedMultiplyAddDown(c, s[j], sums[j][v]);
        }
    }
}

// The count of products with a fraction in each row 0 to 15, negated: -1
// for each. Where every sample is 0 or has one of MATRIX_EVERY_FRACTION_BITS
// set, it is the count of samples other than 0 in every lane.
AVX512_INLINE I32x16 fractionCounts(const GranuleSamples& samples, unsigned row,
                                    const SampleKinds& kinds) {
    if (kinds.everyFraction) return broadcast16(-kinds.nonzero[row]);
    I32x16 counts{};
    for (unsigned k = 0; k < kinds.subbands; ++k) {
        // The top bit set keeps the count defined for 0, whose products have
        // no fraction: 24 - 31 is below every power of two.
        const uint32_t sample = static_cast<uint32_t>(samples[k][row]);
        const I32x16 below = broadcast16(24 - __builtin_ctz(sample | 0x80000000u));
        counts += below > load16(MATRIX_TWOS.lanes[k]);
    }
    return counts;
}

// The low words of sixteen doubles, those of a then those of b.
AVX512_INLINE I32x16 lowWords(F64x8 a, F64x8 b) {
    return __builtin_shufflevector(reinterpret_cast<I32x16>(a), reinterpret_cast<I32x16>(b), 0, 2,
                                   4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

// Lane m of the result is lane 16 - m of v (lane 0 stays): the order of
// positions 16 to 31 from values 32 - i.
AVX512_INLINE I32x16 mirrored(I32x16 v) {
    return __builtin_shufflevector(v, v, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
}

// The same of the low words of a and b, in one move.
AVX512_INLINE I32x16 mirroredLowWords(F64x8 a, F64x8 b) {
    return __builtin_shufflevector(reinterpret_cast<I32x16>(a), reinterpret_cast<I32x16>(b), 0, 30,
                                   28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2);
}

// Lane 0 of b, the others of a.
AVX512_INLINE I32x16 withFirstLaneOf(I32x16 a, I32x16 b) {
    return __builtin_shufflevector(a, b, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// A matrixed row from its four sums (rows 0 to 15, then 48 and 33 to 47) and
// its negated fraction counts: its 64 values into the ring as the portable
// set's, and as doubles into its history row.
template <bool SHARED>
AVX512_INLINE void putRow(const F64x8 sums[MATRIX_REGISTERS], I32x16 counts, Fix24* ring,
                          double* history) {
    const I32x16 a = lowWords(sums[0], sums[1]);  // values 0 to 15
    const I32x16 r = lowWords(sums[2], sums[3]);  // values 48, 33 to 47
    const I32x16 n = counts - a;                  // values 32 - i: 32, then 31 down to 17
    const I32x16 zero{};
    const I32x16 secondA = withFirstLaneOf(r, n);  // values 32 to 47
    store(ring, a);
    store(ring + 16, withFirstLaneOf(mirrored(n), zero));  // value 16 (row 16's 0), 17 to 31
    store(ring + 32, secondA);
    store(ring + 48, mirrored(r));                   // value 48, then 49 to 63 as 47 down to 33
    const I32x16 firstB = withFirstLaneOf(n, zero);  // values 16, 31 down to 17
    store(history, toDoubles(lowLanes(a)));
    store(history + 8, toDoubles(highLanes(a)));
    store(history + 16, toDoubles(lowLanes(firstB)));
    store(history + 24, toDoubles(highLanes(firstB)));
    const F64x8 secondHigh = toDoubles(highLanes(r));
    store(history + 32, toDoubles(lowLanes(secondA)));
    store(history + 40, secondHigh);
    store(history + 48, toDoubles(lowLanes(r)));   // values 48, 63 down to 57
    if (!SHARED) store(history + 56, secondHigh);  // values 56 down to 49
}

// ---------------------------------------------------------------------------
// The windows of a granule's three rows
// ---------------------------------------------------------------------------

// The twelve sums of a granule's windows: row j, group g.
struct WindowSums {
    F64x8 acc[GRANULE_ROWS][GROUPS];
};

// The products of one row's tap with one half of the history row it reads:
// the first sum of each group begins at DOUBLE_SUM_START.
AVX512_INLINE void addTap(F64x8 acc[GROUPS], const F64x8 taps[GROUPS], const F64x8 values[GROUPS],
                          bool first, F64x8 start) {
    for (unsigned g = 0; g < GROUPS; ++g)
        acc[g] = fusedMultiplyAddDown(taps[g], values[g], first ? start : acc[g]);
}

// The history row of age AGE from the granule's newest, read once: tap
// AGE - 2 + j of each row j that has it, rows 0 and 2 in the half of AGE's
// parity, row 1 in the other.
template <unsigned AGE, bool SHARED>
AVX512_INLINE void windowAge(const double* const granule[HISTORY_GRANULES],
                             F64x8 taps[GRANULE_ROWS][GROUPS], WindowSums& sums, F64x8 start) {
    if constexpr (AGE >= NEWEST_ROW)
        for (unsigned g = 0; g < GROUPS; ++g)
            taps[(AGE - NEWEST_ROW) % 3][g] = load(WINDOW.lanes[AGE - NEWEST_ROW][g]);
    const double* row = granule[AGE / GRANULE_ROWS] + HISTORY_ROW * (AGE % GRANULE_ROWS);
    for (unsigned half = 0; half < 2; ++half) {
        bool read = false;
        F64x8 values[GROUPS];
        for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
            const unsigned tap = AGE + j - NEWEST_ROW;  // wraps above 15 where AGE + j < 2
            if (tap >= SYNTH_WINDOW_TAPS || tap % 2 != half) continue;
            if (!read) {
                const double* from = row + half * GROUPS * LANES;
                for (unsigned g = 0; g < GROUPS; ++g)
                    values[g] = half == 1 && g == 3 && SHARED ? values[1]
                                                              : inRegister(load(from + LANES * g));
                read = true;
            }
            addTap(sums.acc[j], taps[tap % 3], values, tap == SYNTH_WINDOW_TAPS - 1, start);
        }
    }
}

template <bool SHARED, unsigned... AGES>
AVX512_INLINE void windowAges(const double* const granule[HISTORY_GRANULES], WindowSums& sums,
                              F64x8 start) {
    F64x8 taps[GRANULE_ROWS][GROUPS];
    (windowAge<AGES, SHARED>(granule, taps, sums, start), ...);
}

// The 32 PCM samples of a row from its window sums: floor(acc / 512)
// clamped to 16 bits, which is pcmFromAccumulator.
AVX512_INLINE void storeSamples(int16_t pcm[ROW_SAMPLES], const F64x8 acc[GROUPS]) {
    store(pcm, saturateTo16(lowWords(acc[0], acc[1]) >> 9));
    store(pcm + 16, saturateTo16(mirroredLowWords(acc[2], acc[3]) >> 9));
}

template <bool SHARED>
AVX512_INLINE void windowGranule(const double* const granule[HISTORY_GRANULES],
                                 int16_t pcm[GRANULE_SAMPLES]) {
    const F64x8 start = broadcast8(DOUBLE_SUM_START);
    WindowSums sums;
    windowAges<SHARED, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0>(granule, sums,
                                                                                     start);
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) storeSamples(pcm + ROW_SAMPLES * j, sums.acc[j]);
}

// The granule: its rows matrixed into the ring and the history, then its
// windows. SHARED: no window reads a row made from the ring as it stood,
// and no row matrixed now will be read by one, so that each second half's
// last register, the same as the one before it, need not be stored.
template <bool SHARED>
AVX512_INLINE void granuleRows(SynthesisState& state, Avx512Record& r,
                               const GranuleSamples& samples, int16_t pcm[GRANULE_SAMPLES]) {
    const GranuleLanes lanes = granuleLanes(samples);
    const SampleKinds kinds = sampleKinds(lanes);
    // The granule's rows take the place of the history's oldest granule,
    // which none of its windows read.
    const unsigned newest = (r.newest + HISTORY_GRANULES - 1) % HISTORY_GRANULES;
    const double* granule[HISTORY_GRANULES];
    for (unsigned b = 0; b < HISTORY_GRANULES; ++b)
        granule[b] = r.history + HISTORY_GRANULE * ((newest + b) % HISTORY_GRANULES);
    F64x8 sums[GRANULE_ROWS][MATRIX_REGISTERS];
    matrixSums(lanes, kinds.subbands, sums);
    unsigned offset = state.offset;
#pragma GCC unroll 3
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
        offset = offsetOfNextRow(offset);
        double* history = r.history + HISTORY_GRANULE * newest + HISTORY_ROW * (NEWEST_ROW - j);
        putRow<SHARED>(sums[j], fractionCounts(samples, j, kinds), state.ring + offset, history);
    }
    windowGranule<SHARED>(granule, pcm);
    r.newest = static_cast<uint8_t>(newest);
    state.offset = static_cast<uint16_t>(offset);
}

}  // namespace

AVX512_FUNCTION void synthesizeGranuleAvx512(SynthesisState& state, const GranuleSamples& samples,
                                             int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<Avx512Record>(state)) makeRecord(state);
    Avx512Record& r = record(state);
    if (r.granulesReadingRing == 0) {
        granuleRows<true>(state, r, samples, pcm);
    } else {
        granuleRows<false>(state, r, samples, pcm);
        --r.granulesReadingRing;
    }
}
