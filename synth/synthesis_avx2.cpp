// The polyphase synthesis on x86-64 processors with AVX2: the same rows, the
// same ring and the same samples as the portable set, bit for bit, with four
// 64-bit products per instruction.
//
// What keeps it exact:
// - vpmuldq forms the full signed 64-bit product of two 32-bit lanes. Of a
//   product P, fixMul keeps bits 24 to 55. The wide form shifts P right by 24
//   (the low 32 bits are the same for a logical and an arithmetic shift) and
//   takes the low half of the 64-bit lane. The narrow form multiplies factors
//   scaled by 4 and by 64, so the lane holds 256 P, whose high half is those
//   same bits: no shift at all. Scaled by 4, a sample must stay below 2^29 in
//   magnitude and so must a ring value; the narrow form is taken only where
//   that holds (see NARROW_SAMPLE_LIMIT), the wide form everywhere else.
// - A 32-bit two's-complement sum of the kept halves is their 32-bit lane sum.
// - By the matrix's symmetries (synth/matrix_symmetry.h), rows 0 to 15 and
//   32 to 47 are made with products and the others from them, rows 17 to 31
//   by the count of products with a fraction, which the powers of two in the
//   factors tell.
// - A subband whose samples are 0 adds exactly 0 to every matrixed value.
// - The windows of a granule's three rows are made together, each window
//   coefficient loaded once for the three, before the rows go into the ring.
//
// Beside the ring, it keeps in its record (Avx2Record) the copy of ring[0]
// to ring[895] after the ring, so that the windows of a granule's three rows
// read the ring's rows at fixed distances from the newest one, none
// wrapping; and which of the ring's rows were made the wide way, whose
// windows, and those of the 15 rows after them, must take the wide form.
#include "simd/avx2.h"
#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"
#include "synth/synth.h"

using namespace simd;

namespace {

constexpr unsigned RING_MASK = SYNTH_RING_SIZE - 1;
// The narrow form is taken for granules whose samples all lie within plus or
// minus this (2.5; the frame decoder's stay within 32/15), and for the
// windows of rows made only from such granules; the wide form for any other.
constexpr Fix24 NARROW_SAMPLE_LIMIT = 41943040;
constexpr unsigned LANE_GROUPS = ROW_SAMPLES / 8;  // registers of eight positions per row

// The matrix rows computed with products of their own, in blocks of eight:
// rows 0 to 15 (whose negations give rows 17 to 31) and rows 32 to 47 (which
// give rows 49 to 63).
constexpr unsigned MATRIX_BLOCKS = 4;
constexpr unsigned NEGATED_BLOCKS = 2;
constexpr unsigned BLOCK_FIRST_ROW[MATRIX_BLOCKS] = {0, 8, 32, 40};

// Coefficients laid out for vpmuldq: for each subband k and block, one
// register with the block's even rows in its even lanes and one with its odd
// rows there. The odd lanes stay 0; vpmuldq does not read them.
struct MatrixColumns {
    alignas(32) int32_t lanes[SUBBAND_LIMIT][MATRIX_BLOCKS][2][8];
};

constexpr MatrixColumns arrangeMatrix(int32_t scale) {
    MatrixColumns columns{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned b = 0; b < MATRIX_BLOCKS; ++b)
            for (unsigned half = 0; half < 2; ++half)
                for (unsigned q = 0; q < 4; ++q) {
                    const unsigned row = BLOCK_FIRST_ROW[b] + 2 * q + half;
                    columns.lanes[k][b][half][2 * q] = matrixCoefficient(row, k) * scale;
                }
    return columns;
}

// The narrow window scales the ring values by 4 only for the middle taps,
// whose coefficients reach 1.1450 and times 256 would pass 2^31. The outer
// taps' coefficients stay below 0.16 and take the whole factor of 256.
constexpr unsigned FIRST_MIDDLE_TAP = 6;
constexpr unsigned LAST_MIDDLE_TAP = 9;

constexpr bool isMiddleTap(unsigned t) { return t >= FIRST_MIDDLE_TAP && t <= LAST_MIDDLE_TAP; }

constexpr bool outerTapsFitTimes256() {
    for (unsigned i = 0; i < 512; ++i) {
        if (isMiddleTap(i / 32)) continue;
        if (SYNTH_WINDOW[i] >= (1 << 23) || SYNTH_WINDOW[i] <= -(1 << 23)) return false;
    }
    return true;
}
static_assert(outerTapsFitTimes256());

// The window the same way: for tap t and each group of eight positions, the
// even positions' coefficients in one register and the odd ones' in another.
struct WindowTaps {
    alignas(32) int32_t lanes[SYNTH_WINDOW_TAPS][LANE_GROUPS][2][8];
};

constexpr WindowTaps arrangeWindow(int32_t scale, int32_t outerScale) {
    WindowTaps taps{};
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t)
        for (unsigned g = 0; g < LANE_GROUPS; ++g)
            for (unsigned half = 0; half < 2; ++half)
                for (unsigned q = 0; q < 4; ++q)
                    taps.lanes[t][g][half][2 * q] = SYNTH_WINDOW[32 * t + 8 * g + 2 * q + half] *
                                                    (isMiddleTap(t) ? scale : outerScale);
    return taps;
}

// For rows 0 to 15, in row order: the power of two in each coefficient (the
// count of its trailing zero bits; none of these is 0). A product N * s has
// a fraction below 2^-24 exactly when the powers of two in N and s add up to
// less than 24.
struct MatrixTwos {
    alignas(32) int32_t lanes[SUBBAND_LIMIT][NEGATED_BLOCKS][8];
};

// A sample other than 0 with one of these bits set makes a product with a
// fraction with every coefficient of rows 0 to 15. In a granule of such
// samples (and 0s) the count of products with a fraction is, in every one of
// those rows, the count of samples other than 0: nothing to compare.
constexpr uint32_t EVERY_FRACTION_BITS = MATRIX_EVERY_FRACTION_BITS;

constexpr MatrixTwos arrangeTwos() {
    MatrixTwos twos{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned row = 0; row < 8 * NEGATED_BLOCKS; ++row)
            twos.lanes[k][row / 8][row % 8] =
                static_cast<int32_t>(trailingZeroBits(matrixCoefficient(row, k)));
    return twos;
}

// The narrow form's factors: samples and ring values times 4, coefficients
// times 64 (the largest, 1.0 and 1.1450 in Fix24, stay below 2^31).
constexpr int32_t NARROW_VALUE_SCALE = 4;
constexpr int32_t NARROW_TABLE_SCALE = 64;
static_assert(NARROW_VALUE_SCALE * NARROW_TABLE_SCALE == 256);

constexpr MatrixColumns WIDE_MATRIX = arrangeMatrix(1);
constexpr MatrixColumns NARROW_MATRIX = arrangeMatrix(NARROW_TABLE_SCALE);
constexpr WindowTaps WIDE_WINDOW = arrangeWindow(1, 1);
constexpr WindowTaps NARROW_WINDOW =
    arrangeWindow(NARROW_TABLE_SCALE, NARROW_VALUE_SCALE* NARROW_TABLE_SCALE);
constexpr MatrixTwos MATRIX_TWOS = arrangeTwos();

// Every matrixed value of samples within the limit stays below 2^29 in
// magnitude: at most 12 products of at most the limit each (no coefficient
// exceeds 1.0), each rounded down by less than 1, less the count of 12.
constexpr int64_t RING_BOUND = int64_t{1} << 29;
static_assert(12 * (int64_t{NARROW_SAMPLE_LIMIT} + 1) + 12 < RING_BOUND);

// The part of the copy after the ring that this set reads and keeps: as far
// as the windows of the ring's last row read, the end of the row of age 14.
constexpr unsigned RING_COPY = ROW_VALUES * (SYNTH_WINDOW_TAPS - 2);
static_assert(RING_COPY <= SYNTH_RING_TAIL);

// What the set keeps in the state's area: the copy after the ring, and the
// rows made the wide way.
struct Avx2Record {
    Fix24 ringCopy[RING_COPY];
    LargeRows large;
};
static_assert(offsetof(Avx2Record, ringCopy) == 0, "the copy follows the ring");

Avx2Record& record(SynthesisState& state) { return setRecord<Avx2Record>(state); }

// The record made from the ring as it stands: its copy, and as large every
// row with a value not below RING_BOUND in magnitude, which the narrow
// windows need. Once a run, and kept out of the granule's code.
[[gnu::noinline]] void makeRecord(SynthesisState& state) {
    Avx2Record& kept = record(state);
    for (unsigned i = 0; i < RING_COPY; ++i) kept.ringCopy[i] = state.ring[i];
    kept.large.measure([&](unsigned r) {
        bool large = false;
        for (unsigned i = 0; i < ROW_VALUES; ++i) {
            const Fix24 value = state.ring[ROW_VALUES * r + i];
            large |= value <= -RING_BOUND || value >= RING_BOUND;
        }
        return large;
    });
    recordMade<Avx2Record>(state);
}

// The kept 32 bits of the products of the even lanes of a and b (bits 24 to
// 55 of each), in the low halves of the 64-bit lanes for the wide form and in
// the high halves for the narrow one.
template <bool NARROW>
AVX2_INLINE U32x8 keptProducts(I32x8 a, I32x8 b) {
    const U64x4 product = multiplyEvenLanes(a, b);
    if constexpr (NARROW) return reinterpret_cast<U32x8>(product);
    return reinterpret_cast<U32x8>(product >> 24);
}

// The kept halves of two sums, interleaved: even[0] odd[0] even[1] odd[1]...
template <bool NARROW>
AVX2_INLINE U32x8 keptHalves(U32x8 even, U32x8 odd) {
    if constexpr (NARROW) return __builtin_shufflevector(even, odd, 1, 9, 3, 11, 5, 13, 7, 15);
    return __builtin_shufflevector(even, odd, 0, 8, 2, 10, 4, 12, 6, 14);
}

template <bool NARROW>
AVX2_INLINE I32x8 matrixColumn(unsigned k, unsigned block, unsigned half) {
    return load((NARROW ? NARROW_MATRIX : WIDE_MATRIX).lanes[k][block][half]);
}

template <bool NARROW>
AVX2_INLINE I32x8 windowTap(unsigned t, unsigned group, unsigned half) {
    return load((NARROW ? NARROW_WINDOW : WIDE_WINDOW).lanes[t][group][half]);
}

// The products of one subband added to the sums of the blocks, and to the
// fraction counts of rows 0 to 15 -1 for each product with a fraction.
template <bool NARROW, bool EVERY_FRACTION>
AVX2_INLINE void addSubband(U32x8 sums[MATRIX_BLOCKS][2], I32x8 fractions[NEGATED_BLOCKS],
                            unsigned k, Fix24 sample) {
    const I32x8 s = broadcast(NARROW ? sample * NARROW_VALUE_SCALE : sample);
    for (unsigned b = 0; b < MATRIX_BLOCKS; ++b) {
        for (unsigned half = 0; half < 2; ++half)
            sums[b][half] += keptProducts<NARROW>(matrixColumn<NARROW>(k, b, half), s);
    }
    if constexpr (EVERY_FRACTION) return;
    // The top bit set keeps the count defined for 0, whose products have no
    // fraction: 24 - 31 is below every power of two.
    const I32x8 below = broadcast(24 - __builtin_ctz(static_cast<uint32_t>(sample) | 0x80000000u));
    for (unsigned b = 0; b < NEGATED_BLOCKS; ++b)
        fractions[b] += below > load(MATRIX_TWOS.lanes[k][b]);
}

// Where a row of 64 matrixed values goes: at `to`, and at `copy` unless it
// is nullptr.
struct RowStore {
    Fix24* to;
    Fix24* copy;

    AVX2_INLINE void operator()(unsigned index, U32x8 value) const {
        store(to + index, value);
        if (copy) store(copy + index, value);
    }
};

// The row at the state's offset: in the ring, and in the copy after it where
// the copy repeats it.
RowStore ringRow(SynthesisState& state) {
    return {state.ring + state.offset,
            state.offset < RING_COPY ? record(state).ringCopy + state.offset : nullptr};
}

// The 64 matrixed values of row r of the granule, stored by put.
// Subbands from `subbands` on hold 0; below that a sample of 0 goes through
// like any other (adding exactly 0), which costs less than a branch that the
// processor cannot foresee.
// EVERY_FRACTION: every sample of the row is 0 or has one of
// EVERY_FRACTION_BITS set.
template <bool NARROW, bool EVERY_FRACTION>
AVX2_INLINE void matrixRow(const RowStore& put, const GranuleSamples& samples, unsigned row,
                           unsigned subbands) {
    U32x8 sums[MATRIX_BLOCKS][2] = {};
    I32x8 fractions[NEGATED_BLOCKS] = {};
    uint32_t row48 = 0;  // the sum of -s, wrapping as a 32-bit sum does
    int32_t nonzero = 0;
    for (unsigned k = 0; k < subbands; ++k) {
        const Fix24 sample = samples[k][row];
        row48 -= static_cast<uint32_t>(sample);
        if constexpr (EVERY_FRACTION) nonzero += sample != 0;
        addSubband<NARROW, EVERY_FRACTION>(sums, fractions, k, sample);
    }
    if constexpr (EVERY_FRACTION) fractions[0] = fractions[1] = broadcast(-nonzero);
    const U32x8 rows0 = keptHalves<NARROW>(sums[0][0], sums[0][1]);   // rows 0 to 7
    const U32x8 rows8 = keptHalves<NARROW>(sums[1][0], sums[1][1]);   // rows 8 to 15
    const U32x8 rows32 = keptHalves<NARROW>(sums[2][0], sums[2][1]);  // rows 32 to 39
    const U32x8 rows40 = keptHalves<NARROW>(sums[3][0], sums[3][1]);  // rows 40 to 47
    // Row 32 - i is the sum of floor(-P) = -floor(P) - 1 over the products P
    // of row i that have a fraction: minus row i, less their count.
    const U32x8 minus0 = reinterpret_cast<U32x8>(fractions[0]) - rows0;
    const U32x8 minus8 = reinterpret_cast<U32x8>(fractions[1]) - rows8;
    const U32x8 row48s = U32x8{} + row48;
    put(0, rows0);
    put(8, rows8);
    // Rows 16 to 31: 0, then row 32 - i for i = 15 down to 1.
    put(16, __builtin_shufflevector(minus8, U32x8{}, 8, 7, 6, 5, 4, 3, 2, 1));
    put(24, __builtin_shufflevector(minus8, minus0, 0, 15, 14, 13, 12, 11, 10, 9));
    put(32, rows32);
    put(40, rows40);
    // Rows 48 to 63: row 48, then row 96 - i for i = 47 down to 33.
    put(48, __builtin_shufflevector(rows40, row48s, 8, 7, 6, 5, 4, 3, 2, 1));
    put(56, __builtin_shufflevector(rows40, rows32, 0, 15, 14, 13, 12, 11, 10, 9));
}

// The 32 PCM samples of the newest row as sixteen-bit lanes: the windowed sum
// of every position, then floor(acc / 512) saturated to 16 bits, which is
// pcmFromAccumulator.
// Taps first to last of the windowed sums, the ring values scaled by 4 where
// SCALED (the narrow form's middle taps).
template <bool NARROW, bool SCALED>
AVX2_INLINE void addTaps(const SynthesisState& state, unsigned first, unsigned last,
                         U32x8 even[LANE_GROUPS], U32x8 odd[LANE_GROUPS]) {
    for (unsigned t = first; t <= last; ++t) {
        const Fix24* values = state.ring + ((state.offset + SYNTH_TAP_OFFSETS[t]) & RING_MASK);
        for (unsigned g = 0; g < LANE_GROUPS; ++g) {
            I32x8 v = inRegister(load(values + 8 * g));
            // Times NARROW_VALUE_SCALE, shifted as unsigned lanes.
            if constexpr (SCALED) v = reinterpret_cast<I32x8>(reinterpret_cast<U32x8>(v) << 2);
            // In register and in order: the sums taken apart and put together
            // again in another order would need every product at once.
            even[g] = inRegister(even[g] + keptProducts<NARROW>(v, windowTap<NARROW>(t, g, 0)));
            odd[g] =
                inRegister(odd[g] + keptProducts<NARROW>(oddLanes(v), windowTap<NARROW>(t, g, 1)));
        }
    }
}

template <bool NARROW>
AVX2_INLINE void windowSums(const SynthesisState& state, I16x16 out[2]) {
    U32x8 even[LANE_GROUPS] = {};
    U32x8 odd[LANE_GROUPS] = {};
    addTaps<NARROW, false>(state, 0, FIRST_MIDDLE_TAP - 1, even, odd);
    addTaps<NARROW, NARROW>(state, FIRST_MIDDLE_TAP, LAST_MIDDLE_TAP, even, odd);
    addTaps<NARROW, false>(state, LAST_MIDDLE_TAP + 1, SYNTH_WINDOW_TAPS - 1, even, odd);
    I32x8 pcm[LANE_GROUPS];
    for (unsigned g = 0; g < LANE_GROUPS; ++g)
        pcm[g] = reinterpret_cast<I32x8>(keptHalves<NARROW>(even[g], odd[g])) >> 9;
    out[0] = saturateTo16(pcm[0], pcm[1]);
    out[1] = saturateTo16(pcm[2], pcm[3]);
}

// The windows of a granule's three rows at once, in the narrow form: each
// window coefficient is loaded once for the three. The granule's rows are
// still apart from the ring (in `made`, row j at made + 64 j), so that the
// ring keeps the two oldest rows that the first windows read and the
// granule's later rows take the place of; `older` is the ring's newest row
// before the granule, with the ring's copy after it, so that no row wraps.
// Row j's tap t reads the row of age t: row j - t of the granule for t <= j,
// else the ring's row of age t - j - 1 from `older`.
// The farthest read, from the ring's last row the end of the row of age 14,
// is the copy's last value.
static_assert(SYNTH_RING_SIZE - ROW_VALUES + ROW_VALUES * (SYNTH_WINDOW_TAPS - 1) ==
              SYNTH_RING_SIZE + RING_COPY);

AVX2_INLINE const Fix24* tapValues(const Fix24* made, const Fix24* older, unsigned j, unsigned t) {
    const Fix24* row = t <= j ? made + ROW_VALUES * (j - t) : older + ROW_VALUES * (t - j - 1);
    return row + 32 * (t & 1);
}

AVX2_INLINE void windowGroupOfThreeRows(const Fix24* made, const Fix24* older, unsigned g,
                                        I32x8 pcm[GRANULE_ROWS][LANE_GROUPS]) {
    // Two pointers in registers, every tap at a fixed distance from one of
    // them, rather than a pointer of its own for each of the 48 reads.
    made = inRegister(made + 8 * g);
    older = inRegister(older + 8 * g);
    U32x8 even[GRANULE_ROWS] = {};
    U32x8 odd[GRANULE_ROWS] = {};
#pragma GCC unroll 16
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
        const I32x8 evenTap = inRegister(windowTap<true>(t, g, 0));
        const I32x8 oddTap = inRegister(windowTap<true>(t, g, 1));
#pragma GCC unroll 3
        for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
            I32x8 v = inRegister(load(tapValues(made, older, j, t)));
            // Times NARROW_VALUE_SCALE, shifted as unsigned lanes.
            if (isMiddleTap(t)) v = reinterpret_cast<I32x8>(reinterpret_cast<U32x8>(v) << 2);
            even[j] = inRegister(even[j] + keptProducts<true>(v, evenTap));
            odd[j] = inRegister(odd[j] + keptProducts<true>(oddLanes(v), oddTap));
        }
    }
    for (unsigned j = 0; j < GRANULE_ROWS; ++j)
        pcm[j][g] = reinterpret_cast<I32x8>(keptHalves<true>(even[j], odd[j])) >> 9;
}

bool withinNarrowLimit(Fix24 sample) {
    return sample >= -NARROW_SAMPLE_LIMIT && sample <= NARROW_SAMPLE_LIMIT;
}

bool makesEveryFraction(Fix24 sample) {
    return sample == 0 || (static_cast<uint32_t>(sample) & EVERY_FRACTION_BITS) != 0;
}

// Which forms the matrixing of some samples may take.
struct SampleKinds {
    bool narrow;         // every sample within NARROW_SAMPLE_LIMIT
    bool everyFraction;  // every sample 0 or with one of EVERY_FRACTION_BITS set
};

AVX2_INLINE bool noLaneSet(I32x8 lanes) {
    return __builtin_ia32_ptestz256(reinterpret_cast<I64x4>(lanes), reinterpret_cast<I64x4>(lanes));
}

// All 36 samples of the granule, eight lanes at a time and the last four
// one by one.
AVX2_INLINE SampleKinds granuleKinds(const GranuleSamples& samples) {
    constexpr unsigned WHOLE = 3 * SUBBAND_LIMIT / 8 * 8;
    const Fix24* all = &samples[0][0];
    I32x8 beyond = {};
    I32x8 noFraction = {};
    for (unsigned n = 0; n < WHOLE; n += 8) {
        const I32x8 v = load(all + n);
        beyond |= (v > NARROW_SAMPLE_LIMIT) | (v < -NARROW_SAMPLE_LIMIT);
        noFraction |= ((v & static_cast<int32_t>(EVERY_FRACTION_BITS)) == 0) & (v != 0);
    }
    SampleKinds kinds{noLaneSet(beyond), noLaneSet(noFraction)};
    for (unsigned n = WHOLE; n < 3 * SUBBAND_LIMIT; ++n) {
        kinds.narrow &= withinNarrowLimit(all[n]);
        kinds.everyFraction &= makesEveryFraction(all[n]);
    }
    return kinds;
}

// A row's 32 samples, in order.
AVX2_INLINE void storeRow(int16_t pcm[ROW_SAMPLES], const I16x16 row[2]) {
    store(pcm, row[0]);
    store(pcm + 16, row[1]);
}

template <bool NARROW>
AVX2_INLINE void windowRow(const SynthesisState& state, int16_t pcm[ROW_SAMPLES]) {
    I16x16 row[2];
    windowSums<NARROW>(state, row);
    storeRow(pcm, row);
}

// A row made the wide way is large: it, and the 15 rows after it whose
// windows read it, are windowed the wide way.
AVX2_INLINE void matrixRowOfKinds(SynthesisState& state, const GranuleSamples& samples,
                                  unsigned row, unsigned subbands, SampleKinds kinds) {
    const RowStore put = ringRow(state);
    if (kinds.narrow && kinds.everyFraction) {
        matrixRow<true, true>(put, samples, row, subbands);
    } else if (kinds.narrow) {
        matrixRow<true, false>(put, samples, row, subbands);
    } else if (kinds.everyFraction) {
        matrixRow<false, true>(put, samples, row, subbands);
    } else {
        matrixRow<false, false>(put, samples, row, subbands);
    }
    record(state).large.mark(state.offset, !kinds.narrow);
}

// A granule of narrow samples after 16 narrow rows: its three rows made
// apart, their windows made together, then row by row the row taken into the
// ring and its copy and its samples stored, as the rows one by one would
// leave them.
AVX2_INLINE void synthesizeNarrowGranule(SynthesisState& state, const GranuleSamples& samples,
                                         unsigned subbands, SampleKinds kinds,
                                         int16_t pcm[GRANULE_SAMPLES]) {
    alignas(32) Fix24 made[GRANULE_ROWS * ROW_VALUES];
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
        const RowStore put{made + ROW_VALUES * j, nullptr};
        if (kinds.everyFraction) {
            matrixRow<true, true>(put, samples, j, subbands);
        } else {
            matrixRow<true, false>(put, samples, j, subbands);
        }
    }
    I32x8 windowed[GRANULE_ROWS][LANE_GROUPS];
    for (unsigned g = 0; g < LANE_GROUPS; ++g)
        windowGroupOfThreeRows(made, ringThenArea(state) + state.offset, g, windowed);
    for (unsigned j = 0; j < GRANULE_ROWS; ++j) {
        state.offset = offsetOfNextRow(state.offset);
        const RowStore put = ringRow(state);
        for (unsigned n = 0; n < ROW_VALUES; n += 8)
            put(n, reinterpret_cast<U32x8>(load(made + ROW_VALUES * j + n)));
        const I16x16 row[2] = {saturateTo16(windowed[j][0], windowed[j][1]),
                               saturateTo16(windowed[j][2], windowed[j][3])};
        storeRow(pcm + ROW_SAMPLES * j, row);
    }
}

// The rows one by one where a window may read a large row.
AVX2_FUNCTION void synthesizeRowByRow(SynthesisState& state, const GranuleSamples& samples,
                                      unsigned subbands, SampleKinds kinds,
                                      int16_t pcm[GRANULE_SAMPLES]) {
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        state.offset = offsetOfNextRow(state.offset);
        matrixRowOfKinds(state, samples, row, subbands, kinds);
        if (!record(state).large.any()) {
            windowRow<true>(state, pcm + ROW_SAMPLES * row);
        } else {
            windowRow<false>(state, pcm + ROW_SAMPLES * row);
        }
    }
}

}  // namespace

AVX2_FUNCTION void synthesizeGranuleAvx2(SynthesisState& state, const GranuleSamples& samples,
                                         int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<Avx2Record>(state)) makeRecord(state);
    const SampleKinds kinds = granuleKinds(samples);
    const unsigned subbands = subbandsInUse(samples);
    if (kinds.narrow && !record(state).large.any())
        return synthesizeNarrowGranule(state, samples, subbands, kinds, pcm);
    synthesizeRowByRow(state, samples, subbands, kinds, pcm);
}
