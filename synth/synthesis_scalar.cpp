// The fast scalar set, the synthesis of every processor without a faster
// set: plain C++, the same rows, the same ring and the same samples as the
// portable set, bit for bit.
//
// Where the processor has IEEE double arithmetic in hardware (x86-64,
// 64-bit ARM), each product and its rounding take one multiplication and two
// additions of doubles, which the compiler may also do two at a time; a
// granule's samples must then lie within DOUBLE_SAMPLE_LIMIT, as the frame
// decoder's always do. Any other granule's rows, and every granule on any
// other processor, take the integer way: the integer plan
// (synth/integer_plan.h) over the loops of synth/synthesis_scalar.h.
//
// What keeps the doubles exact:
// - A product x = N * S / 2^24 of a matrix coefficient and a sample, or
//   D * V / 2^24 of a window coefficient and a ring value, is exact in a
//   double. N / 2^24 and D / 2^24 are exact, and the product has at most
//   24 + 27 significant bits for S within DOUBLE_SAMPLE_LIMIT, 2^27 (no
//   coefficient of the rows made here reaches 1.0), 17 + 32 for any ring
//   value (every D is a multiple of 256 below 2^25). factorsHaveTheirSizes
//   checks the tables for it.
// - fixMul keeps floor(x). x is floor(x) plus a multiple of a step below 1
//   (2^-24 for the matrix, 2^-16 for the window), so x + ROUND_DOWN, with
//   ROUND_DOWN half a step less than one half, lies strictly within one half
//   of floor(x), and is itself exact (at most 52 significant bits). A sum
//   starts at DOUBLE_SUM_START = 1.5 * 2^52 (synth/set_parts.h), where the
//   doubles are the integers, and adding x + ROUND_DOWN, rounded to
//   nearest, adds exactly floor(x). A compiler that fuses the
//   multiplication with that addition rounds the same exact value once.
// - Every sum here stays far within 2^51, so the low 32 bits of its bit
//   pattern are the portable set's 32-bit sum in any order: the window sums
//   its taps in two chains.
// - By the matrix's symmetries (synth/matrix_symmetry.h), rows 0 to 15 and
//   32 to 47 are made with products and the others from them, rows 17 to 31
//   by the count of samples other than 0 where each of those makes a product
//   with a fraction with every coefficient of those rows (the rare row where
//   one may not takes the integer way). A subband whose sample is 0 adds
//   exactly 0 and is left out.
// - The window reads each tap's half row at (offset + tap offset) mod 1024
//   in the ring's doubles: the offset and the tap offsets are multiples of
//   32, so no half row wraps.
//
// Beside the ring, the set keeps in its record the ring as doubles
// (DoublesRecord); the integer way keeps the plan's record.
#include "synth/synthesis_scalar.h"

#include "synth/matrix_symmetry.h"
#include "synth/set_parts.h"
#include "synth/synth.h"

namespace {

// The processors whose state's area has room for DoublesRecord
// (synth/synth.h), where the doubles are IEEE doubles without excess
// precision; not in a build that lets the compiler reorder or contract
// additions (-ffast-math).
#if defined(__x86_64__) || defined(__aarch64__)
#if __FLT_EVAL_METHOD__ == 0 && !defined(__FAST_MATH__)
constexpr bool WITH_DOUBLES = true;
#else
constexpr bool WITH_DOUBLES = false;
#endif

constexpr double TWO_TO_24 = 16777216.0;
// Half a step of the products' fractions less one half.
constexpr double MATRIX_ROUND_DOWN = -0.5 + 0.5 / TWO_TO_24;
constexpr double WINDOW_ROUND_DOWN = -0.5 + 0.5 / 65536.0;

// The matrix rows made with products, 0 to 15 and 32 to 47, by subband:
// columns[k][r] is row r's coefficient (r < 16) or row r + 16's, / 2^24.
struct DoubleColumns {
    double columns[SUBBAND_LIMIT][32];

    constexpr DoubleColumns() : columns() {
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < 32; ++r)
                columns[k][r] = matrixCoefficient(r < 16 ? r : r + 16, k) / TWO_TO_24;
    }
};

constexpr DoubleColumns DOUBLE_COLUMNS;

// The window's coefficients / 2^24, each a multiple of 2^-16.
struct DoubleWindow {
    double d[512];

    constexpr DoubleWindow() : d() {
        for (unsigned i = 0; i < 512; ++i) d[i] = SYNTH_WINDOW[i] / TWO_TO_24;
    }
};

constexpr DoubleWindow DOUBLE_WINDOW;

// The factors' sizes the products' exactness rests on: no coefficient of the
// made rows reaches 2^24 in magnitude, and each window coefficient is a
// multiple of 256 below 2^25 in magnitude, so that D / 2^24 is a multiple of
// 2^-16 with 17 significant bits at most.
constexpr bool factorsHaveTheirSizes() {
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned r = 0; r < 32; ++r) {
            const Fix24 n = matrixCoefficient(r < 16 ? r : r + 16, k);
            if (n <= -FIX24_ONE || n >= FIX24_ONE) return false;
        }
    for (Fix24 d : SYNTH_WINDOW)
        if (d % 256 != 0 || d <= -(1 << 25) || d >= (1 << 25)) return false;
    return true;
}
static_assert(factorsHaveTheirSizes());

// A row's samples other than 0 as doubles, with their columns.
struct DoubleSampleList {
    unsigned count;
    double sample[SUBBAND_LIMIT];
    const double* column[SUBBAND_LIMIT];
};

// The 16 rows of one half of the made rows, whose columns start at FIRST:
// the floors of their products summed.
template <unsigned FIRST>
inline void madeRows(const DoubleSampleList& list, double* __restrict values) {
    double sums[16];
    for (unsigned r = 0; r < 16; ++r) sums[r] = DOUBLE_SUM_START;
    for (unsigned n = 0; n < list.count; ++n) {
        const double sample = list.sample[n];
        const double* column = list.column[n] + FIRST;
        for (unsigned r = 0; r < 16; ++r) sums[r] += column[r] * sample + MATRIX_ROUND_DOWN;
    }
    for (unsigned r = 0; r < 16; ++r) values[r] = sums[r] - DOUBLE_SUM_START;
}

// The 64 matrixed values of the granule's row `row`, as doubles, where
// every sample other than 0 makes products with a fraction with rows 0 to
// 15; false for a row where one may not.
bool matrixRowDoubles(double* __restrict v, const GranuleSamples& samples, unsigned row) {
    DoubleSampleList list;
    list.count = 0;
    uint32_t row48 = 0;  // the sum of -S
    uint32_t unsure = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k][row];
        row48 -= static_cast<uint32_t>(sample);
        unsure |=
            (sample != 0) & ((static_cast<uint32_t>(sample) & MATRIX_EVERY_FRACTION_BITS) == 0);
        list.sample[list.count] = sample;
        list.column[list.count] = DOUBLE_COLUMNS.columns[k];
        list.count += sample != 0;
    }
    if (unsure) return false;
    madeRows<0>(list, v);
    madeRows<16>(list, v + 32);
    // Every product of rows 1 to 15 has a fraction.
    negatedRows<1>(v, static_cast<double>(list.count));
    mirroredRows(v);
    v[48] = static_cast<Fix24>(row48);
    return true;
}

// The samples of the row at `offset`, from the ring's doubles.
void windowRowDoubles(const double* __restrict ring, unsigned offset, int16_t pcm[ROW_SAMPLES]) {
    // Even and odd taps in chains of their own, so that a sum waits on
    // eight additions, not sixteen.
    double even[ROW_SAMPLES];
    double odd[ROW_SAMPLES];
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) even[j] = odd[j] = DOUBLE_SUM_START;
#pragma GCC unroll 16
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
        const double* values = ring + ((offset + SYNTH_TAP_OFFSETS[t]) & (SYNTH_RING_SIZE - 1));
        const double* taps = DOUBLE_WINDOW.d + ROW_SAMPLES * t;
        double* sums = t & 1 ? odd : even;
        for (unsigned j = 0; j < ROW_SAMPLES; ++j)
            sums[j] += taps[j] * values[j] + WINDOW_ROUND_DOWN;
    }
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        const double sum = even[j] + (odd[j] - DOUBLE_SUM_START);
        const uint32_t low = static_cast<uint32_t>(__builtin_bit_cast(uint64_t, sum));
        pcm[j] = planSampleOf(low);
    }
}

// Whether every sample of the granule lies within DOUBLE_SAMPLE_LIMIT.
bool withinDoubleLimit(const GranuleSamples& samples) {
    uint32_t beyond = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (Fix24 sample : samples[k])
            beyond |=
                static_cast<uint32_t>(sample) + DOUBLE_SAMPLE_LIMIT >= 2u * DOUBLE_SAMPLE_LIMIT;
    return beyond == 0;
}

// What the set keeps in the state's area: the ring as doubles.
struct DoublesRecord {
    double ring[SYNTH_RING_SIZE];
};

// The record made from the ring as it stands.
void makeDoublesRecord(SynthesisState& state) {
    DoublesRecord& record = setRecord<DoublesRecord>(state);
    for (unsigned i = 0; i < SYNTH_RING_SIZE; ++i) record.ring[i] = state.ring[i];
    recordMade<DoublesRecord>(state);
}

// Each row matrixed into the ring and its doubles, the doubles way where it
// can, then windowed from the doubles.
void synthesizeWithDoubles(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]) {
    if (!areaHolds<DoublesRecord>(state)) makeDoublesRecord(state);
    double* const ringDoubles = setRecord<DoublesRecord>(state).ring;
    const bool within = withinDoubleLimit(samples);
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        state.offset = offsetOfNextRow(state.offset);
        Fix24* newest = state.ring + state.offset;
        double* newestDoubles = ringDoubles + state.offset;
        if (within && matrixRowDoubles(newestDoubles, samples, row)) {
            for (unsigned i = 0; i < ROW_VALUES; ++i)
                newest[i] = static_cast<Fix24>(newestDoubles[i]);
        } else {
            planMatrixRow<ScalarLoops>(state, samples, row);
            for (unsigned i = 0; i < ROW_VALUES; ++i) newestDoubles[i] = newest[i];
        }
        windowRowDoubles(ringDoubles, state.offset, pcm + ROW_SAMPLES * row);
    }
}

#endif

}  // namespace

void synthesizeGranuleScalar(SynthesisState& state, const GranuleSamples& samples,
                             int16_t pcm[GRANULE_SAMPLES]) {
#if defined(__x86_64__) || defined(__aarch64__)
    if constexpr (WITH_DOUBLES) return synthesizeWithDoubles(state, samples, pcm);
#endif
    synthesizeGranuleByPlan<ScalarLoops>(state, samples, pcm);
}
