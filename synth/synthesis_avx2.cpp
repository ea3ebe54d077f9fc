// The polyphase synthesis on x86-64 processors with AVX2: the same rows, the
// same ring and the same samples as the plain path, bit for bit, with four
// 64-bit products per instruction.
//
// What keeps it exact:
// - vpmuldq forms the full signed 64-bit product of two 32-bit lanes. The low
//   32 bits of a product shifted right by 24 are the same for a logical and
//   an arithmetic shift, so a logical shift rounds exactly as fixMul does.
// - A 32-bit two's-complement sum is the low half of the 64-bit sum of the
//   same terms, so sums run in 64-bit lanes and are cut to 32 bits at the end.
// - Matrix row 48 - j equals row 48 + j, so those values are copied. Row
//   16 + j is the negation of row 16 - j, but floor(-x) is -floor(x) - 1
//   wherever x has a fraction, so those values are the negated ones less the
//   count of products with a fraction, which the powers of two in the factors
//   tell. Row 16 is all zero and row 48 all -1.0, whose product with s is -s.
// - A subband whose sample is 0 adds exactly 0 to every matrixed value.
#include "synth/simd_avx2.h"
#include "synth/synth.h"

using namespace simd;

namespace {

constexpr unsigned RING_MASK = SYNTH_RING_SIZE - 1;
constexpr unsigned WINDOW_TAPS = 16;
constexpr unsigned LANE_GROUPS = ROW_SAMPLES / 8;  // registers of eight positions per row

constexpr Fix24 MATRIX[SYNTH_MATRIX_ROWS * SUBBAND_LIMIT] = {
#include "synth/synth_matrix.dat"
};
constexpr Fix24 WINDOW[512] = {
#include "synth/synth_window.dat"
};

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

constexpr MatrixColumns arrangeMatrix() {
    MatrixColumns columns{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned b = 0; b < MATRIX_BLOCKS; ++b)
            for (unsigned half = 0; half < 2; ++half)
                for (unsigned q = 0; q < 4; ++q) {
                    const unsigned row = BLOCK_FIRST_ROW[b] + 2 * q + half;
                    columns.lanes[k][b][half][2 * q] = MATRIX[row * SUBBAND_LIMIT + k];
                }
    return columns;
}

// The window the same way: for tap t and each group of eight positions, the
// even positions' coefficients in one register and the odd ones' in another.
struct WindowTaps {
    alignas(32) int32_t lanes[WINDOW_TAPS][LANE_GROUPS][2][8];
};

constexpr WindowTaps arrangeWindow() {
    WindowTaps taps{};
    for (unsigned t = 0; t < WINDOW_TAPS; ++t)
        for (unsigned g = 0; g < LANE_GROUPS; ++g)
            for (unsigned half = 0; half < 2; ++half)
                for (unsigned q = 0; q < 4; ++q)
                    taps.lanes[t][g][half][2 * q] = WINDOW[32 * t + 8 * g + 2 * q + half];
    return taps;
}

// For rows 0 to 15, in row order: the power of two in each coefficient (the
// count of its trailing zero bits; none of these is 0). A product N * s has
// a fraction below 2^-24 exactly when the powers of two in N and s add up to
// less than 24.
struct MatrixTwos {
    alignas(32) int32_t lanes[SUBBAND_LIMIT][NEGATED_BLOCKS][8];
};

constexpr int32_t trailingZeros(Fix24 value) {
    int32_t count = 0;
    for (uint32_t bits = static_cast<uint32_t>(value); (bits & 1u) == 0; bits >>= 1) ++count;
    return count;
}

constexpr bool noZeroInRowsZeroToFifteen() {
    for (unsigned i = 0; i < 8 * NEGATED_BLOCKS * SUBBAND_LIMIT; ++i)
        if (MATRIX[i] == 0) return false;
    return true;
}
static_assert(noZeroInRowsZeroToFifteen());

constexpr MatrixTwos arrangeTwos() {
    MatrixTwos twos{};
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
        for (unsigned row = 0; row < 8 * NEGATED_BLOCKS; ++row)
            twos.lanes[k][row / 8][row % 8] = trailingZeros(MATRIX[row * SUBBAND_LIMIT + k]);
    return twos;
}

constexpr MatrixColumns MATRIX_COLUMNS = arrangeMatrix();
constexpr MatrixTwos MATRIX_TWOS = arrangeTwos();
constexpr WindowTaps WINDOW_LANES = arrangeWindow();

AVX2_INLINE I32x8 matrixColumn(unsigned k, unsigned block, unsigned half) {
    return load(MATRIX_COLUMNS.lanes[k][block][half]);
}

AVX2_INLINE I32x8 windowTap(unsigned t, unsigned group, unsigned half) {
    return load(WINDOW_LANES.lanes[t][group][half]);
}

// The products of one subband added to the sums of the blocks, and to the
// fraction counts of rows 0 to 15 -1 for each product with a fraction.
AVX2_INLINE void addSubband(U64x4 sums[MATRIX_BLOCKS][2], I32x8 fractions[NEGATED_BLOCKS],
                            unsigned k, Fix24 sample) {
    const I32x8 s = broadcast(sample);
    for (unsigned b = 0; b < MATRIX_BLOCKS; ++b) {
        for (unsigned half = 0; half < 2; ++half)
            sums[b][half] += multiplyEvenLanes(matrixColumn(k, b, half), s) >> 24;
    }
    const I32x8 below = broadcast(24 - __builtin_ctz(static_cast<uint32_t>(sample)));
    for (unsigned b = 0; b < NEGATED_BLOCKS; ++b)
        fractions[b] += below > load(MATRIX_TWOS.lanes[k][b]);
}

}  // namespace

AVX2_FUNCTION void matrixRowAvx2(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                                 unsigned row) {
    Fix24* newest = state.ring + state.offset;
    U64x4 sums[MATRIX_BLOCKS][2] = {};
    I32x8 fractions[NEGATED_BLOCKS] = {};
    uint32_t row48 = 0;  // the sum of -s, wrapping as a 32-bit sum does
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k][row];
        if (sample == 0) continue;
        row48 -= static_cast<uint32_t>(sample);
        addSubband(sums, fractions, k, sample);
    }
    const I32x8 rows0 = interleaveEvenLanes(sums[0][0], sums[0][1]);   // rows 0 to 7
    const I32x8 rows8 = interleaveEvenLanes(sums[1][0], sums[1][1]);   // rows 8 to 15
    const I32x8 rows32 = interleaveEvenLanes(sums[2][0], sums[2][1]);  // rows 32 to 39
    const I32x8 rows40 = interleaveEvenLanes(sums[3][0], sums[3][1]);  // rows 40 to 47
    // Row 32 - i is the sum of floor(-P) = -floor(P) - 1 over the products P
    // of row i that have a fraction: minus row i, less their count.
    const I32x8 minus0 = fractions[0] - rows0;
    const I32x8 minus8 = fractions[1] - rows8;
    const I32x8 row48s = broadcast(static_cast<Fix24>(row48));
    store(newest, rows0);
    store(newest + 8, rows8);
    // Rows 16 to 31: 0, then row 32 - i for i = 15 down to 1.
    store(newest + 16, __builtin_shufflevector(minus8, I32x8{}, 8, 7, 6, 5, 4, 3, 2, 1));
    store(newest + 24, __builtin_shufflevector(minus8, minus0, 0, 15, 14, 13, 12, 11, 10, 9));
    store(newest + 32, rows32);
    store(newest + 40, rows40);
    // Rows 48 to 63: row 48, then row 96 - i for i = 47 down to 33.
    store(newest + 48, __builtin_shufflevector(rows40, row48s, 8, 7, 6, 5, 4, 3, 2, 1));
    store(newest + 56, __builtin_shufflevector(rows40, rows32, 0, 15, 14, 13, 12, 11, 10, 9));
}

namespace {

// Where tap t reads in the ring, from the row's offset: the first half of the
// row of age t for even t, the second half for odd t.
constexpr uint16_t TAP_OFFSETS[WINDOW_TAPS] = {0,   96,  128, 224, 256, 352, 384, 480,
                                               512, 608, 640, 736, 768, 864, 896, 992};
static_assert([] {
    for (unsigned t = 0; t < WINDOW_TAPS; ++t)
        if (TAP_OFFSETS[t] != 32 * t + 64 * ((t + 1) / 2)) return false;
    return true;
}());

// The 32 PCM samples of the newest row as sixteen-bit lanes: the windowed sum
// of every position, then floor(acc / 512) saturated to 16 bits, which is
// pcmFromAccumulator.
AVX2_INLINE void windowSums(const SynthesisState& state, I16x16 out[2]) {
    I32x8 acc[LANE_GROUPS] = {};
    for (unsigned t = 0; t < WINDOW_TAPS; ++t) {
        const Fix24* values = state.ring + ((state.offset + TAP_OFFSETS[t]) & RING_MASK);
        for (unsigned g = 0; g < LANE_GROUPS; ++g) {
            const I32x8 v = inRegister(load(values + 8 * g));
            const U64x4 even = multiplyEvenLanes(v, windowTap(t, g, 0));
            const U64x4 odd = multiplyEvenLanes(oddLanes(v), windowTap(t, g, 1));
            acc[g] += roundedProducts(even, odd);
        }
    }
    I32x8 pcm[LANE_GROUPS];
    for (unsigned g = 0; g < LANE_GROUPS; ++g) pcm[g] = acc[g] >> 9;
    out[0] = saturateTo16(pcm[0], pcm[1]);
    out[1] = saturateTo16(pcm[2], pcm[3]);
}

}  // namespace

// In place when the row fits in the buffer, else sample by sample, so that
// the buffer is written out right after the sample that fills it.
AVX2_FUNCTION RunResult windowRowAvx2(const SynthesisState& state, PcmBuffer& pcm) {
    I16x16 row[2];
    windowSums(state, row);
    if (pcmRowFits(pcm, ROW_SAMPLES)) {
        uint8_t* out = pcm.storage + pcm.writeOffset;
        store(out, row[0]);
        store(out + 32, row[1]);
        return commitPcmRow(pcm, ROW_SAMPLES);
    }
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned j = 0; j < 16; ++j) {
            const RunResult result = appendSample(pcm, row[half][j]);
            if (result != RUN_OK) return result;
        }
    }
    return RUN_OK;
}

bool synthesisAvx2Supported() { return __builtin_cpu_supports("avx2"); }

AVX2_FUNCTION RunResult synthesizeGranuleAvx2(SynthesisState& state,
                                              const Fix24 samples[SUBBAND_LIMIT][3],
                                              PcmBuffer& pcm) {
    if (state.resetPending) {
        state.offset = 64;
        state.resetPending = false;
    }
    for (unsigned row = 0; row < 3; ++row) {
        state.offset = static_cast<uint16_t>((state.offset - 64) & RING_MASK);
        matrixRowAvx2(state, samples, row);
        const RunResult result = windowRowAvx2(state, pcm);
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}
