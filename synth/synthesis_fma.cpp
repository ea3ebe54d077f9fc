// The polyphase synthesis on x86-64 processors with AVX2 and FMA: the same
// rows, the same ring and the same samples as the portable set, bit for bit,
// with every product and its sum made by one fused multiply-add of doubles,
// four to an instruction.
//
// What keeps it exact:
// - Every sum starts at DOUBLE_SUM_START, 1.5 * 2^52 (synth/set_parts.h),
//   and each step is acc = fma(c * 2^-24, v, acc) for a table value c and an
//   int32 v, rounded toward minus infinity. c * 2^-24 and v are doubles
//   exactly, and so is acc, an integer of magnitude between 2^52 and 2^53,
//   where the doubles are the integers. The fused multiply-add rounds
//   acc + c * v / 2^24 once, down to the next integer: it adds exactly
//   floor(c * v / 2^24), the product that fixMul forms. Each such product is
//   at most 2^31 * 2^31 / 2^24 = 2^38 in magnitude (the window's 1.1450 and
//   the matrix's 1.0 as c, any int32 as v), so a sum of 16 stays far within
//   2^51 of its start and acc within its binade.
// - The low 32 bits of the sum's bit pattern are then the 32-bit wrapping
//   sum of the portable set, in any order or in parts added at the end.
// - Under round-to-nearest (the program's mode everywhere else) the same
//   steps would round half the products up. So the set runs its arithmetic
//   with the MXCSR's rounding control set to round down, set where its
//   granule starts and the caller's mode given back before it returns
//   (synthesizeGranuleFmaWithMxcsr); this file is compiled with
//   -frounding-math, so that the compiler folds nothing as if the mode were
//   round-to-nearest.
// - By the matrix's symmetries (synth/matrix_symmetry.h), 32 rows of
//   products (0 to 15, 33 to 47 and 48) make the 64 values of a row, rows
//   17 to 32 by the count of products with a fraction, which the powers of
//   two in the factors tell.
// - Subbands from the last with a sample other than 0 on add exactly 0 to
//   every matrixed value and take no part.
//
// Its layout:
// - The three rows of a granule are matrixed together, each matrix
//   coefficient loaded once for the three, and then windowed together, each
//   window coefficient loaded once for the three.
// - Beside the ring, the set keeps in its record the ring's rows as doubles,
//   each converted once, in the order its windows read them (history): the
//   windows take the position groups in four pairs, and for each pair the
//   values of a row's first half, which the row's windows read at its even
//   ages, and of its second half, read at its odd ages. It keeps the rows of
//   the newest six granules, the 18 rows that a granule's windows read, as a
//   ring of granules: every read of a granule's windows is at a fixed
//   distance from one of six pointers. Each pair's rows and its window
//   coefficients share a block of 4 KB in the record, so that no line of the
//   one lies 4 KB, or a multiple, from a line of the other: the processor
//   reads such lines together only one after the other.
#include "synth/synthesis_fma.h"

#include "simd/fma.h"
#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"

using namespace simd;

namespace {

// ---------------------------------------------------------------------------
// Lanes
// ---------------------------------------------------------------------------

// Four registers of four lanes hold the values of rows 0 to 15 of a row,
// matrix row i in the lane where LANE_ROW says i; four more rows 32 + i in
// the same lanes, but for row 0's lane, which holds row 48. Taking the low
// words of two registers lane by lane within each half (vshufps) gives rows
// 1 to 8 and 9 to 15 and 0 in order. Rows 1 to 15 come first so that the
// negated rows 31 down to 17 follow from them in the same lanes, and row 0
// gives row 32 the same way.
constexpr unsigned HALF_LANES = 16;
constexpr unsigned LANE_VECTORS = HALF_LANES / 4;
constexpr unsigned LANE_ROW[HALF_LANES] = {1, 2, 5, 6, 3, 4, 7, 8, 9, 10, 13, 14, 11, 12, 15, 0};
constexpr unsigned ROW_48_LANE = 15;

// The rows in the order of the low words of a pair of registers: lane n of
// the words of registers 0 and 1 (n < 8), of registers 2 and 3 (n >= 8).
constexpr unsigned wordLane(unsigned n) {
    const unsigned pair = n / 8, m = n % 8;
    return 8 * pair + (m < 4 ? 0 : 2) + 4 * ((m % 4) / 2) + m % 2;
}
static_assert([] {
    for (unsigned n = 0; n < HALF_LANES; ++n)
        if (LANE_ROW[wordLane(n)] != (n + 1) % HALF_LANES) return false;
    return true;
}());

// The window's 32 positions in eight groups of four lanes: groups 0 to 3 are
// positions i of the lanes' rows i, whose windows read row values i and
// 32 + i; groups 4 to 7 are positions 32 - i (i = 16 in row 0's lane), which
// read values 32 - i and 64 - i. In a matrixed row those are the negated
// values and the copies of the values 32 + i.
constexpr unsigned WINDOW_GROUPS = ROW_SAMPLES / 4;  // 8

constexpr unsigned groupPosition(unsigned group, unsigned lane) {
    const unsigned row = LANE_ROW[4 * (group % LANE_VECTORS) + lane];
    return group < LANE_VECTORS ? row : 32 - (row == 0 ? 16 : row);
}

static_assert([] {
    bool seen[ROW_SAMPLES] = {};
    for (unsigned g = 0; g < WINDOW_GROUPS; ++g)
        for (unsigned l = 0; l < 4; ++l) seen[groupPosition(g, l)] = true;
    for (bool s : seen)
        if (!s) return false;
    return true;
}());

// ---------------------------------------------------------------------------
// The history: each row's 64 values as doubles, in the windows' order
// ---------------------------------------------------------------------------

// The windows take the groups in pairs, group q with group q + 4. Of a row,
// each pair's values lie together: group q's of the row's first half, group
// q + 4's, then group q's of its second half, group q + 4's.
constexpr unsigned PAIR_VALUES = 16;
constexpr unsigned WINDOW_PAIRS = WINDOW_GROUPS / 2;

// Value n of pair q of a history row is the row's value historyIndex(q, n).
constexpr unsigned historyIndex(unsigned q, unsigned n) {
    const unsigned vector = n / 4, lane = n % 4;
    const unsigned group = q + LANE_VECTORS * (vector & 1), half = vector / 2;
    return 32 * half + groupPosition(group, lane);
}

// A granule's rows in the history, newest first: row 2 of the granule, then
// row 1, then row 0. The windows of its row j read the rows of ages 2 - j to
// 17 - j from its newest, and so the newest six granules.
constexpr unsigned NEWEST_ROW = GRANULE_ROWS - 1;
constexpr unsigned GRANULE_AGES = SYNTH_WINDOW_TAPS + NEWEST_ROW;  // 18
constexpr unsigned HISTORY_GRANULES = 6;
static_assert(HISTORY_GRANULES * GRANULE_ROWS == GRANULE_AGES);

// A pair's block: its values of the history's six granules, three rows
// each, then its window coefficients, tap after tap.
constexpr unsigned PAIR_GRANULE = GRANULE_ROWS * PAIR_VALUES;    // 48 doubles
constexpr unsigned PAIR_TAPS = HISTORY_GRANULES * PAIR_GRANULE;  // 288
constexpr unsigned PAIR_TAP = 2 * 4;                             // two groups' registers
constexpr unsigned BLOCK_DOUBLES = 512;                          // 4 KB
static_assert(PAIR_TAPS + SYNTH_WINDOW_TAPS * PAIR_TAP <= BLOCK_DOUBLES);

// What the set keeps in the state's area: the blocks of the window pairs,
// the newest of the history's granules, and how many granules' windows
// still read rows made from the ring rather than matrixed by the set.
struct FmaRecord {
    alignas(64) double blocks[WINDOW_PAIRS * BLOCK_DOUBLES];
    uint8_t historyNewest;
    uint8_t granulesReadingRing;
};

FmaRecord& record(SynthesisState& state) { return setRecord<FmaRecord>(state); }

double* pairBlock(SynthesisState& state, unsigned q) {
    return record(state).blocks + BLOCK_DOUBLES * q;
}

// Where granule `granule` of the history (modulo six) begins in a block.
constexpr unsigned granulePlace(unsigned granule) {
    return PAIR_GRANULE * (granule % HISTORY_GRANULES);
}

// ---------------------------------------------------------------------------
// Tables, as doubles: the coefficient times 2^-24, exactly
// ---------------------------------------------------------------------------

// For each subband, the coefficients of the lanes' rows (registers 0 to 3)
// and of the rows 32 + i, and row 48 (registers 4 to 7).
constexpr unsigned MATRIX_VECTORS = 2 * LANE_VECTORS;

struct MatrixColumns {
    alignas(32) double lanes[SUBBAND_LIMIT][MATRIX_VECTORS][4];
};

constexpr MatrixColumns arrangeMatrix() {
    MatrixColumns columns{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned v = 0; v < MATRIX_VECTORS; ++v)
            for (unsigned l = 0; l < 4; ++l) {
                const unsigned lane = 4 * (v % LANE_VECTORS) + l;
                unsigned row = LANE_ROW[lane];
                if (v >= LANE_VECTORS) row = lane == ROW_48_LANE ? 48 : 32 + row;
                columns.lanes[k][v][l] = matrixCoefficient(row, k) * FIX24_SCALE;
            }
    return columns;
}

// For each window pair and tap, the coefficients of its two groups'
// positions: copied into the pair's block when the set makes its record.
struct WindowPairTaps {
    alignas(32) double lanes[WINDOW_PAIRS][SYNTH_WINDOW_TAPS][2][4];
};

constexpr WindowPairTaps arrangeWindow() {
    WindowPairTaps taps{};
    for (unsigned q = 0; q < WINDOW_PAIRS; ++q)
        for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
            for (unsigned g = 0; g < 2; ++g)
                for (unsigned l = 0; l < 4; ++l) {
                    const unsigned position = groupPosition(q + LANE_VECTORS * g, l);
                    taps.lanes[q][t][g][l] = SYNTH_WINDOW[32 * t + position] * FIX24_SCALE;
                }
    return taps;
}
static_assert(sizeof(WindowPairTaps::lanes[0][0]) == PAIR_TAP * sizeof(double));

// For rows 1 to 15 and 0 in the order of their low words: the power of two in
// each coefficient (none of rows 0 to 15 is 0). A product N * s has a
// fraction exactly when the powers of two in N and s add up to less than 24.
struct MatrixTwos {
    alignas(32) int32_t lanes[SUBBAND_LIMIT][HALF_LANES];
};

constexpr MatrixTwos arrangeTwos() {
    MatrixTwos twos{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned n = 0; n < HALF_LANES; ++n)
            twos.lanes[k][n] =
                static_cast<int32_t>(trailingZeroBits(matrixCoefficient((n + 1) % 16, k)));
    return twos;
}

constexpr MatrixColumns MATRIX = arrangeMatrix();
constexpr WindowPairTaps WINDOW = arrangeWindow();
constexpr MatrixTwos MATRIX_TWOS = arrangeTwos();

// ---------------------------------------------------------------------------
// The record made from a ring
// ---------------------------------------------------------------------------

// The history made from the ring as it stands: the ring's 16 rows, newest
// first, in the granules from 0 on; and the window coefficients in their
// blocks. The next granule's rows take the place of the last granule, whose
// first row is the ring's oldest, which none of its windows read. Rows made
// from the ring need not have the matrix's symmetries: until the windows
// read none of them, each value is read from its own place.
void makeRecord(SynthesisState& state) {
    for (unsigned q = 0; q < WINDOW_PAIRS; ++q) {
        double* block = pairBlock(state, q);
        for (unsigned age = 0; age < SYNTH_RING_ROWS; ++age) {
            const Fix24* row =
                state.ring + ((state.offset + ROW_VALUES * age) & (SYNTH_RING_SIZE - 1));
            double* to =
                block + granulePlace(age / GRANULE_ROWS) + PAIR_VALUES * (age % GRANULE_ROWS);
            for (unsigned n = 0; n < PAIR_VALUES; ++n) to[n] = row[historyIndex(q, n)];
        }
        const double* taps = &WINDOW.lanes[q][0][0][0];
        for (unsigned n = 0; n < SYNTH_WINDOW_TAPS * PAIR_TAP; ++n) block[PAIR_TAPS + n] = taps[n];
    }
    record(state).historyNewest = 0;
    record(state).granulesReadingRing = HISTORY_GRANULES - 1;
    recordMade<FmaRecord>(state);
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
    unsigned subbands;   // one more than the last subband with a sample other than 0
    bool everyFraction;  // every sample 0 or with one of MATRIX_EVERY_FRACTION_BITS set
    // Every sample within DOUBLE_SAMPLE_LIMIT: the matrixed values within 32
    // bits, their sums the ring's values as they stand, with no wrap to take
    // apart.
    bool narrow;
    int32_t nonzero[GRANULE_ROWS];  // of each row, the samples other than 0
};

// All 36 samples, eight lanes at a time and the last four as four.
FMA_INLINE SampleKinds sampleKinds(const GranuleSamples& samples) {
    const Fix24* all = &samples[0][0];
    uint64_t nonzero = 0;  // bit n: sample n is other than 0
    I32x8 noFraction = {};
    I32x8 beyond = {};
    for (unsigned n = 0; n < GRANULE_VALUES_COUNT; n += 8) {
        const I32x8 v = n + 8 <= GRANULE_VALUES_COUNT ? load(all + n) : loadLowHalf(all + n);
        nonzero |= uint64_t{laneSigns(v != 0)} << n;
        noFraction |= ((v & static_cast<int32_t>(MATRIX_EVERY_FRACTION_BITS)) == 0) & (v != 0);
        beyond |= (v > DOUBLE_SAMPLE_LIMIT) | (v < -DOUBLE_SAMPLE_LIMIT);
    }
    SampleKinds kinds;
    kinds.subbands = nonzero == 0 ? 0 : (63 - __builtin_clzll(nonzero)) / GRANULE_ROWS + 1;
    kinds.everyFraction = laneSigns(noFraction) == 0;
    kinds.narrow = laneSigns(beyond) == 0;
    for (unsigned r = 0; r < GRANULE_ROWS; ++r)
        kinds.nonzero[r] = __builtin_popcountll(nonzero & rowBits(r));
    return kinds;
}

// ---------------------------------------------------------------------------
// The matrixing of a granule's three rows
// ---------------------------------------------------------------------------

// The granule's samples as doubles, subband after subband, rows 0 to 2 of
// each, as GranuleSamples holds them.
FMA_INLINE void samplesAsDoubles(const GranuleSamples& samples,
                                 double values[GRANULE_VALUES_COUNT]) {
    const Fix24* all = &samples[0][0];
    for (unsigned n = 0; n < GRANULE_VALUES_COUNT; n += 4)
        store(values + n, toDoubles(*reinterpret_cast<const I32x4Unaligned*>(all + n)));
}

// The sums of matrix registers FIRST to FIRST + COUNT - 1 for the granule's
// three rows, into sums[j][FIRST] on: each coefficient register loaded once,
// for the three rows' samples. Three registers at a time keep nine sums
// apart, enough to keep both FMA units busy, and with the coefficient and
// the three samples within the sixteen registers.
template <unsigned FIRST, unsigned COUNT>
FMA_INLINE void matrixSums(const double samples[GRANULE_VALUES_COUNT], unsigned subbands,
                           F64x4 sums[GRANULE_ROWS][MATRIX_VECTORS]) {
    F64x4 acc[GRANULE_ROWS][COUNT];
    for (unsigned j = 0; j < GRANULE_ROWS; ++j)
        for (unsigned v = 0; v < COUNT; ++v) acc[j][v] = broadcast(DOUBLE_SUM_START);
    for (unsigned k = 0; k < subbands; ++k) {
        F64x4 s[GRANULE_ROWS];
        for (unsigned j = 0; j < GRANULE_ROWS; ++j) s[j] = broadcast(samples[GRANULE_ROWS * k + j]);
        for (unsigned v = 0; v < COUNT; ++v) {
            const F64x4 c = load(MATRIX.lanes[k][FIRST + v]);
            for (unsigned j = 0; j < GRANULE_ROWS; ++j)
                acc[j][v] = fusedMultiplyAdd(c, s[j], acc[j][v]);
        }
    }
    for (unsigned j = 0; j < GRANULE_ROWS; ++j)
        for (unsigned v = 0; v < COUNT; ++v) sums[j][FIRST + v] = acc[j][v];
}

// The count of products with a fraction in each row 1 to 15 and 0, in the
// order of their low words, negated: -1 for each. Where every sample is 0 or
// has one of MATRIX_EVERY_FRACTION_BITS set, it is the count of samples
// other than 0 in every lane.
FMA_INLINE void fractionCounts(const GranuleSamples& samples, unsigned row,
                               const SampleKinds& kinds, I32x8 counts[2]) {
    if (kinds.everyFraction) {
        counts[0] = counts[1] = broadcast(-kinds.nonzero[row]);
        return;
    }
    counts[0] = counts[1] = I32x8{};
    for (unsigned k = 0; k < kinds.subbands; ++k) {
        // The top bit set keeps the count defined for 0, whose products have
        // no fraction: 24 - 31 is below every power of two.
        const uint32_t sample = static_cast<uint32_t>(samples[k][row]);
        const I32x8 below = broadcast(24 - __builtin_ctz(sample | 0x80000000u));
        for (unsigned h = 0; h < 2; ++h) counts[h] += below > load(MATRIX_TWOS.lanes[k] + 8 * h);
    }
}

// The lanes in the other order.
FMA_INLINE I32x8 reversed(I32x8 v) { return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }

// Of lanes that hold values 1 to 8 (a) and 9 to 15 and 0 (b): values 0 to 7,
// and values 8 to 15.
FMA_INLINE I32x8 firstEight(I32x8 a, I32x8 b) {
    return __builtin_shufflevector(a, b, 15, 0, 1, 2, 3, 4, 5, 6);
}
FMA_INLINE I32x8 secondEight(I32x8 a, I32x8 b) {
    return __builtin_shufflevector(a, b, 7, 8, 9, 10, 11, 12, 13, 14);
}

// The low words of two registers, lane by lane within each half: a0 a1 b0 b1
// a2 a3 b2 b3 (vshufps).
FMA_INLINE I32x8 pairedWords(F64x4 a, F64x4 b) {
    return __builtin_shufflevector(reinterpret_cast<I32x8>(a), reinterpret_cast<I32x8>(b), 0, 2, 8,
                                   10, 4, 6, 12, 14);
}

// Lanes 0, 1, 4 and 5 of v, or 2, 3, 6 and 7, as doubles: the values of one
// register of LANE_ROW's order, from the words of two.
template <unsigned SECOND>
FMA_INLINE F64x4 registerOfWords(I32x8 v) {
    return toDoubles(
        __builtin_shufflevector(v, v, 2 * SECOND, 2 * SECOND + 1, 2 * SECOND + 4, 2 * SECOND + 5));
}

// Lane 3 of b in a.
FMA_INLINE F64x4 withLastLaneOf(F64x4 a, F64x4 b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 7);
}

// Where a row goes in the history: the blocks, and its place in each.
struct HistoryRow {
    double* blocks;
    unsigned place;
};

// A matrixed row: the sums of its eight registers, for the values of rows 1
// to 15, 0 and 32 + i, 48 (sums), and the negated fraction counts (counts).
// Its 64 values go into the ring as the portable set's, and as doubles into
// the history row: in each pair the values of groups q, q + 4 (the negated
// ones, value 16 being row 16's 0), then 32 + i and 64 - i (the same values,
// but for value 48 in group 7 and value 32 in group 3).
struct MatrixedRow {
    const F64x4* sums;
    const I32x8* counts;

    // The ring's values, made from the sums' low words.
    FMA_INLINE void putInRing(Fix24* ring) const {
        const I32x8 p = pairedWords(sums[0], sums[1]);  // rows 1 to 8
        const I32x8 q = pairedWords(sums[2], sums[3]);  // rows 9 to 15, 0
        const I32x8 r = pairedWords(sums[4], sums[5]);  // rows 33 to 40
        const I32x8 s = pairedWords(sums[6], sums[7]);  // rows 41 to 47, 48
        const I32x8 negatedP = counts[0] - p;           // values 31 to 24
        const I32x8 negatedQ = counts[1] - q;           // values 23 to 17, 32
        store(ring, firstEight(p, q));
        store(ring + 8, secondEight(p, q));
        // Value 16 (row 16's 0), then 17 to 23.
        store(ring + 16,
              reversed(__builtin_shufflevector(negatedQ, I32x8{}, 0, 1, 2, 3, 4, 5, 6, 8)));
        store(ring + 24, reversed(negatedP));
        store(ring + 32, __builtin_shufflevector(negatedQ, r, 7, 8, 9, 10, 11, 12, 13, 14));
        store(ring + 40, secondEight(r, s));
        store(ring + 48, reversed(s));  // value 48, then 49 to 55 as 47 down to 41
        store(ring + 56, reversed(r));
    }

    // Each pair's four registers of history from the registers of values
    // a (groups 0 to 3), negated (groups 4 to 7), b (32 + i and row 48).
    static FMA_INLINE void putPairs(const HistoryRow& history, const F64x4 a[4],
                                    const F64x4 negated[4], const F64x4 b[4]) {
        for (unsigned q = 0; q < WINDOW_PAIRS; ++q) {
            double* pair = history.blocks + BLOCK_DOUBLES * q + history.place;
            // Group 7's last value is value 16, row 16's 0, not row 32.
            const F64x4 second = q == 3 ? withLastLaneOf(negated[q], F64x4{}) : negated[q];
            // Group 3's last value is row 32, the negated row 0.
            const F64x4 odd = q == 3 ? withLastLaneOf(b[q], negated[q]) : b[q];
            store(pair, a[q]);
            store(pair + 4, second);
            store(pair + 8, odd);
            store(pair + 12, b[q]);
        }
    }

    // Samples within DOUBLE_SAMPLE_LIMIT, every one of them 0 or making a
    // fraction with every coefficient: the sums less DOUBLE_SUM_START are the
    // values, and the negated ones DOUBLE_SUM_START less the count less the sums.
    FMA_INLINE void putInHistoryNarrow(const HistoryRow& history, int32_t nonzero) const {
        const F64x4 start = broadcast(DOUBLE_SUM_START);
        const F64x4 negatedStart = broadcast(DOUBLE_SUM_START - nonzero);
        F64x4 a[4], negated[4], b[4];
        for (unsigned v = 0; v < LANE_VECTORS; ++v) {
            a[v] = sums[v] - start;
            negated[v] = negatedStart - sums[v];
            b[v] = sums[LANE_VECTORS + v] - start;
        }
        putPairs(history, a, negated, b);
    }

    // Any samples: the values from the ring's words, wrapped as they are.
    FMA_INLINE void putInHistoryWide(const HistoryRow& history) const {
        const I32x8 words[4] = {pairedWords(sums[0], sums[1]), pairedWords(sums[2], sums[3]),
                                pairedWords(sums[4], sums[5]), pairedWords(sums[6], sums[7])};
        const I32x8 negatedWords[2] = {counts[0] - words[0], counts[1] - words[1]};
        const F64x4 a[4] = {registerOfWords<0>(words[0]), registerOfWords<1>(words[0]),
                            registerOfWords<0>(words[1]), registerOfWords<1>(words[1])};
        const F64x4 negated[4] = {
            registerOfWords<0>(negatedWords[0]), registerOfWords<1>(negatedWords[0]),
            registerOfWords<0>(negatedWords[1]), registerOfWords<1>(negatedWords[1])};
        const F64x4 b[4] = {registerOfWords<0>(words[2]), registerOfWords<1>(words[2]),
                            registerOfWords<0>(words[3]), registerOfWords<1>(words[3])};
        putPairs(history, a, negated, b);
    }
};

// Where the granule's rows go: row j's ring row and history row.
struct GranuleRows {
    Fix24* ring[GRANULE_ROWS];
    HistoryRow history[GRANULE_ROWS];
};

FMA_INLINE void matrixGranule(const GranuleSamples& samples, const SampleKinds& kinds,
                              const GranuleRows& rows) {
    alignas(32) double values[GRANULE_VALUES_COUNT];
    samplesAsDoubles(samples, values);
    F64x4 sums[GRANULE_ROWS][MATRIX_VECTORS];
    matrixSums<0, 3>(values, kinds.subbands, sums);
    matrixSums<3, 3>(values, kinds.subbands, sums);
    matrixSums<6, 2>(values, kinds.subbands, sums);
    const bool narrow = kinds.narrow && kinds.everyFraction;
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
        I32x8 counts[2];
        fractionCounts(samples, j, kinds, counts);
        const MatrixedRow row{sums[j], counts};
        row.putInRing(rows.ring[j]);
        if (narrow) {
            row.putInHistoryNarrow(rows.history[j], kinds.nonzero[j]);
        } else {
            row.putInHistoryWide(rows.history[j]);
        }
    }
}

// ---------------------------------------------------------------------------
// The windows of a granule's three rows
// ---------------------------------------------------------------------------

// Row j of the granule (0 the oldest): its tap t reads the history row of
// age t from it, which is age t + 2 - j from the granule's newest row; the
// first half of that row for even t, the second half for odd t. A window
// pair takes its sixteen taps in order, each tap's two coefficient registers
// loaded once for the three rows and six products, into twelve sums: for
// each group, row and half of the taps its own, so that the sums of a tap
// wait on none of the tap before. A granule's newest six granules of history
// are in six registers, each offset to the pair's values, and every read is
// at a fixed distance from one of them:
//   row of age a: granule a / 3, row a % 3 in it.
// In a pair of groups q < 3 the second halves of groups q and q + 4 are the
// same values in rows the set has matrixed, and each is read once for both.
// clang-format off
#define FMA_COEFFICIENTS(T)                                                  \
    "vmovapd " #T "*64(%[taps]), %%ymm13\n\t"                                \
    "vmovapd " #T "*64+32(%[taps]), %%ymm14\n\t"
// Group q's first half, group q + 4's first half: values 0 and 4 of the pair.
#define FMA_EVEN_ROW(P, ROW, J)                                              \
    "vfmadd231pd 128*" #ROW "(%[" #P "]), %%ymm13, %[a" #J "0]\n\t"          \
    "vfmadd231pd 128*" #ROW "+32(%[" #P "]), %%ymm14, %[b" #J "0]\n\t"
// The second halves, values 8 and 12 of the pair: once for both groups, or
// each from its own place.
#define FMA_ODD_ROW_SHARED(P, ROW, J)                                        \
    "vmovapd 128*" #ROW "+64(%[" #P "]), %%ymm15\n\t"                        \
    "vfmadd231pd %%ymm15, %%ymm13, %[a" #J "1]\n\t"                          \
    "vfmadd231pd %%ymm15, %%ymm14, %[b" #J "1]\n\t"
#define FMA_ODD_ROW_APART(P, ROW, J)                                         \
    "vfmadd231pd 128*" #ROW "+64(%[" #P "]), %%ymm13, %[a" #J "1]\n\t"       \
    "vfmadd231pd 128*" #ROW "+96(%[" #P "]), %%ymm14, %[b" #J "1]\n\t"
// The first product of each sum, added to DOUBLE_SUM_START: the value read into the
// sum's register, then sum = coefficient * value + DOUBLE_SUM_START.
#define FMA_FIRST_EVEN_ROW(P, ROW, J)                                        \
    "vmovapd 128*" #ROW "(%[" #P "]), %[a" #J "0]\n\t"                       \
    "vfmadd213pd %[start], %%ymm13, %[a" #J "0]\n\t"                         \
    "vmovapd 128*" #ROW "+32(%[" #P "]), %[b" #J "0]\n\t"                    \
    "vfmadd213pd %[start], %%ymm14, %[b" #J "0]\n\t"
#define FMA_FIRST_ODD_ROW_SHARED(P, ROW, J)                                  \
    "vmovapd 128*" #ROW "+64(%[" #P "]), %[a" #J "1]\n\t"                    \
    "vmovapd %[a" #J "1], %[b" #J "1]\n\t"                                   \
    "vfmadd213pd %[start], %%ymm13, %[a" #J "1]\n\t"                         \
    "vfmadd213pd %[start], %%ymm14, %[b" #J "1]\n\t"
#define FMA_FIRST_ODD_ROW_APART(P, ROW, J)                                   \
    "vmovapd 128*" #ROW "+64(%[" #P "]), %[a" #J "1]\n\t"                    \
    "vfmadd213pd %[start], %%ymm13, %[a" #J "1]\n\t"                         \
    "vmovapd 128*" #ROW "+96(%[" #P "]), %[b" #J "1]\n\t"                    \
    "vfmadd213pd %[start], %%ymm14, %[b" #J "1]\n\t"
// Each row's sums of its even and odd taps made one, exactly under any
// rounding: the sum of two integers of the binade less DOUBLE_SUM_START.
#define FMA_JOIN(J)                                                          \
    "vsubpd %[start], %[a" #J "1], %[a" #J "1]\n\t"                          \
    "vaddpd %[a" #J "1], %[a" #J "0], %[a" #J "0]\n\t"                       \
    "vsubpd %[start], %[b" #J "1], %[b" #J "1]\n\t"                          \
    "vaddpd %[b" #J "1], %[b" #J "0], %[b" #J "0]\n\t"
// Tap T: rows 0, 1 and 2 read ages T + 2, T + 1 and T, each as granule
// pointer and row.
#define FMA_TAP(ROWS, T, P0, R0, P1, R1, P2, R2)                             \
    FMA_COEFFICIENTS(T) ROWS(P0, R0, 0) ROWS(P1, R1, 1) ROWS(P2, R2, 2)
#define FMA_WINDOW_PAIR(ODD)                                                 \
    FMA_TAP(FMA_FIRST_EVEN_ROW,  0, p0, 2, p0, 1, p0, 0)                     \
    FMA_TAP(FMA_FIRST_##ODD,     1, p1, 0, p0, 2, p0, 1)                     \
    FMA_TAP(FMA_EVEN_ROW,        2, p1, 1, p1, 0, p0, 2)                     \
    FMA_TAP(FMA_##ODD,           3, p1, 2, p1, 1, p1, 0)                     \
    FMA_TAP(FMA_EVEN_ROW,        4, p2, 0, p1, 2, p1, 1)                     \
    FMA_TAP(FMA_##ODD,           5, p2, 1, p2, 0, p1, 2)                     \
    FMA_TAP(FMA_EVEN_ROW,        6, p2, 2, p2, 1, p2, 0)                     \
    FMA_TAP(FMA_##ODD,           7, p3, 0, p2, 2, p2, 1)                     \
    FMA_TAP(FMA_EVEN_ROW,        8, p3, 1, p3, 0, p2, 2)                     \
    FMA_TAP(FMA_##ODD,           9, p3, 2, p3, 1, p3, 0)                     \
    FMA_TAP(FMA_EVEN_ROW,       10, p4, 0, p3, 2, p3, 1)                     \
    FMA_TAP(FMA_##ODD,          11, p4, 1, p4, 0, p3, 2)                     \
    FMA_TAP(FMA_EVEN_ROW,       12, p4, 2, p4, 1, p4, 0)                     \
    FMA_TAP(FMA_##ODD,          13, p5, 0, p4, 2, p4, 1)                     \
    FMA_TAP(FMA_EVEN_ROW,       14, p5, 1, p5, 0, p4, 2)                     \
    FMA_TAP(FMA_##ODD,          15, p5, 2, p5, 1, p5, 0)                     \
    FMA_JOIN(0) FMA_JOIN(1) FMA_JOIN(2)
// clang-format on
static_assert(PAIR_VALUES * sizeof(double) == 128, "the row distance written in the taps");
static_assert(PAIR_TAP * sizeof(double) == 64, "the tap distance written in the taps");

// The history's granules from the newest on, in the first pair's block.
struct HistoryGranules {
    const double* blocks;
    const double* granule[HISTORY_GRANULES];
};

// The window sums of pair q for the granule's three rows: a[j] of group q,
// b[j] of group q + 4.
template <bool SHARED>
FMA_INLINE void windowPair(const HistoryGranules& history, unsigned q, F64x4 a[GRANULE_ROWS],
                           F64x4 b[GRANULE_ROWS]) {
    const double* const* g = history.granule;
    const unsigned offset = BLOCK_DOUBLES * q;
    const double* taps = history.blocks + offset + PAIR_TAPS;
    const F64x4 start = broadcast(DOUBLE_SUM_START);
    F64x4 odd[GRANULE_ROWS][2];  // the sums of the odd taps, groups q and q + 4

// clang-format off
#define FMA_PAIR_OPERANDS                                                                      \
    : [a00] "=&x"(a[0]), [a01] "=&x"(odd[0][0]), [a10] "=&x"(a[1]), [a11] "=&x"(odd[1][0]),     \
      [a20] "=&x"(a[2]), [a21] "=&x"(odd[2][0]), [b00] "=&x"(b[0]), [b01] "=&x"(odd[0][1]),     \
      [b10] "=&x"(b[1]), [b11] "=&x"(odd[1][1]), [b20] "=&x"(b[2]), [b21] "=&x"(odd[2][1])      \
    : [start] "x"(start), [taps] "r"(taps), [p0] "r"(g[0] + offset), [p1] "r"(g[1] + offset),   \
      [p2] "r"(g[2] + offset), [p3] "r"(g[3] + offset), [p4] "r"(g[4] + offset),                \
      [p5] "r"(g[5] + offset)                                                                  \
    : "xmm13", "xmm14", "xmm15", "memory"
    // clang-format on
    if constexpr (SHARED) {
        __asm__(FMA_WINDOW_PAIR(ODD_ROW_SHARED) FMA_PAIR_OPERANDS);
    } else {
        __asm__(FMA_WINDOW_PAIR(ODD_ROW_APART) FMA_PAIR_OPERANDS);
    }
#undef FMA_PAIR_OPERANDS
}

// The 32 PCM samples of a row from its window sums in group order:
// floor(acc / 512) clamped to 16 bits, which is pcmFromAccumulator.
FMA_INLINE void storeSamples(int16_t pcm[ROW_SAMPLES], const F64x4 sums[WINDOW_GROUPS]) {
    const I32x8 first = pairedWords(sums[0], sums[1]);   // positions 1 to 8
    const I32x8 second = pairedWords(sums[2], sums[3]);  // 9 to 15, 0
    const I32x8 third = pairedWords(sums[4], sums[5]);   // 31 down to 24
    const I32x8 fourth = pairedWords(sums[6], sums[7]);  // 23 down to 16
    store(pcm, saturateTo16(firstEight(first, second) >> 9, secondEight(first, second) >> 9));
    store(pcm + 16, saturateTo16(reversed(fourth) >> 9, reversed(third) >> 9));
}

template <bool SHARED>
FMA_INLINE void windowGranule(const HistoryGranules& history, int16_t pcm[GRANULE_SAMPLES]) {
    F64x4 sums[GRANULE_ROWS][WINDOW_GROUPS];
    for (unsigned q = 0; q < WINDOW_PAIRS; ++q) {
        F64x4 a[GRANULE_ROWS], b[GRANULE_ROWS];
        // Group 3's second half and group 7's differ in their last value.
        if (SHARED && q < 3) {
            windowPair<true>(history, q, a, b);
        } else {
            windowPair<false>(history, q, a, b);
        }
        for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
            sums[j][q] = a[j];
            sums[j][q + LANE_VECTORS] = b[j];
        }
    }
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) storeSamples(pcm + ROW_SAMPLES * j, sums[j]);
}

// ---------------------------------------------------------------------------
// The granule
// ---------------------------------------------------------------------------

// Everything that depends on the rounding mode, in a function of its own
// that is never inlined: a call the compiler cannot move across the writes
// of the MXCSR around it.
NEVER_INLINED FMA_FUNCTION void granuleArithmetic(SynthesisState& state,
                                                  const GranuleSamples& samples,
                                                  int16_t pcm[GRANULE_SAMPLES]) {
    const SampleKinds kinds = sampleKinds(samples);
    // The granule's rows take the place of the history's oldest granule,
    // which none of its windows read.
    FmaRecord& kept = record(state);
    const unsigned newest = kept.historyNewest + HISTORY_GRANULES - 1;
    GranuleRows rows;
    unsigned offset = state.offset;
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
        offset = offsetOfNextRow(offset);
        rows.ring[j] = state.ring + offset;
        rows.history[j] = {kept.blocks, granulePlace(newest) + PAIR_VALUES * (NEWEST_ROW - j)};
    }
    matrixGranule(samples, kinds, rows);
    HistoryGranules history;
    history.blocks = kept.blocks;
    for (unsigned b = 0; b < HISTORY_GRANULES; ++b)
        history.granule[b] = kept.blocks + granulePlace(newest + b);
    if (kept.granulesReadingRing == 0) {
        windowGranule<true>(history, pcm);
    } else {
        windowGranule<false>(history, pcm);
        --kept.granulesReadingRing;
    }
    kept.historyNewest = static_cast<uint8_t>(newest % HISTORY_GRANULES);
    state.offset = static_cast<uint16_t>(offset);
}

// One sum of the set's kind, from memory to memory like the set's granule,
// in a function of its own for the same reason.
NEVER_INLINED FMA_FUNCTION void sumOfOneProduct(const double factors[3], double* sum) {
    *sum = fusedMultiplyAdd(broadcast(factors[0]), broadcast(factors[1]), broadcast(factors[2]))[0];
}

}  // namespace

FMA_FUNCTION void synthesizeGranuleFmaWithMxcsr(uint32_t mxcsr, SynthesisState& state,
                                                const GranuleSamples& samples,
                                                int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<FmaRecord>(state)) makeRecord(state);
    const uint32_t callers = readMxcsr();
    writeMxcsr(mxcsr);
    granuleArithmetic(state, samples, pcm);
    writeMxcsr(callers);
}

void synthesizeGranuleFma(SynthesisState& state, const GranuleSamples& samples,
                          int16_t pcm[GRANULE_SAMPLES]) {
    synthesizeGranuleFmaWithMxcsr(FMA_SYNTHESIS_MXCSR, state, samples, pcm);
}

// A sum whose product has a fraction of 3/4: rounded down it stays as it
// was, rounded to nearest it would gain 1.
FMA_FUNCTION bool fmaRoundsDown() {
    const double factors[3] = {0.75, 1.0, DOUBLE_SUM_START};
    double sum = 0;
    const uint32_t callers = readMxcsr();
    writeMxcsr(FMA_SYNTHESIS_MXCSR);
    sumOfOneProduct(factors, &sum);
    writeMxcsr(callers);
    return sum == DOUBLE_SUM_START;
}
