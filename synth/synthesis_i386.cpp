// The polyphase synthesis for the 386 (the DOS program, and 32-bit x86): the
// same rows, the same ring and the same samples as the portable set, bit for
// bit, with fewer products, and with each product's IMUL ending early where
// it can.
//
// What keeps it exact:
// - Every product is the exact 64-bit product of IMUL, rounded as fixMul
//   rounds it (the high 40 bits, of which the low 32 are kept); every sum is
//   a 32-bit sum that wraps as the portable set's does, in any order.
// - A subband whose sample is 0 adds exactly 0 to every matrixed value, so
//   only the subbands with a sample other than 0 are multiplied.
// - Matrix row 48 + j equals row 48 - j, so those values are copied. Row
//   16 + j is the negation of row 16 - j (row 32 of row 0 too), and for a
//   product P, floor(-P / 2^24) = -floor((P - 1) / 2^24) - 1, which is
//   -floor(P / 2^24) - 1 where P has a fraction. So row 16 + j is row 16 - j
//   negated less the count of its products, where every sample has a bit set
//   low enough that every product has a fraction (no coefficient of rows 0
//   to 15 has more than 6 trailing zero bits); else it is the negated sum of
//   each (P - 1) >> 24 + 1. Row 16 is all 0; row 48 is all -1.0, whose
//   product with s is -s. synth/matrix_symmetry.h states these facts and
//   checks the table for them.
// - The products of the other 31 rows, and the window's, are those of the
//   assembly in matrix_i386.S and window_i386.S, added in another order than
//   the portable set's: the same 32-bit sums. This file plans their work and
//   makes the rest of each row.
// - The 386 ends IMUL early after the significant bits of its multiplier.
//   Which factor takes that place changes the time, never the product: the
//   sample in the matrixing; in the windowing the window coefficient, or the
//   ring value where every value of the 16 rows the window reads is short.
// - Every window coefficient is a multiple of 256 (checked when this file is
//   compiled), so its product is taken with the coefficient divided by 256
//   and shifted right by 16 instead of 24: the same bits.
//
// Beside the ring, it keeps in the state the copy of ring[0] to ring[959]
// after the ring, so that every tap of a window position reads at a fixed
// distance from one pointer, none wrapping; and which of its 16 rows may hold
// values too large for the ring value to be the multiplier (largeRow).
#include "simd/i386.h"
#include "synth/matrix_symmetry.h"
#include "synth/synth.h"

using namespace ia32;

namespace {

// Every window coefficient is a multiple of 256, so D * V is 256 times
// (D / 256) * V, and fixMul's result is that product shifted right by 16: the
// same bits, with a multiplier of 8 bits fewer.
constexpr unsigned WINDOW_SHIFT = 8;

constexpr bool windowIsInMultiplesOf256() {
    for (Fix24 d : SYNTH_WINDOW)
        if (d % (1 << WINDOW_SHIFT) != 0) return false;
    return true;
}
static_assert(windowIsInMultiplesOf256());

struct ShortWindow {
    Fix24 d[512];

    constexpr ShortWindow() : d() {
        for (unsigned i = 0; i < 512; ++i) d[i] = SYNTH_WINDOW[i] / (1 << WINDOW_SHIFT);
    }
};

constexpr ShortWindow SHORT_WINDOW;

// The rows with products of their own, 0 to 15 and 33 to 47, as the 31
// entries of column k: row r < 16 at r, row 17 + r at r >= 16. Row 32 is the
// negation of row 0 as row 16 + j is of row 16 - j.
constexpr unsigned OWN_ROWS = 31;

constexpr unsigned ownRow(unsigned r) { return r < 16 ? r : 17 + r; }

struct MatrixColumns {
    Fix24 c[SUBBAND_LIMIT][OWN_ROWS];

    constexpr MatrixColumns() : c() {
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k)
            for (unsigned r = 0; r < OWN_ROWS; ++r) c[k][r] = matrixCoefficient(ownRow(r), k);
    }
};

constexpr MatrixColumns COLUMNS;
// matrix_i386.S finds the next subband's column this many bytes on.
static_assert(sizeof COLUMNS.c[0] == 124);

// Where every value of the rows a window reads has at most this many
// significant bits, the ring value takes the multiplier's place: the window
// coefficients divided by 256 have about 10 on average.
constexpr uint8_t SHORT_RING_BITS = 10;

// The OR of every |v| among values, less one for the negative ones: below
// 2^b exactly when every value has at most b significant bits.
uint32_t magnitudes(const Fix24* values, unsigned count) {
    uint32_t any = 0;
    for (unsigned i = 0; i < count; ++i)
        any |= static_cast<uint32_t>(values[i]) ^ static_cast<uint32_t>(values[i] >> 31);
    return any;
}

// The ring as it stands: its copy, and which rows hold values of more than
// SHORT_RING_BITS significant bits.
void takeUp(SynthesisState& state) {
    copyRingTail(state);
    state.largeRows = 0;
    for (unsigned r = 0; r < SYNTH_RING_ROWS; ++r) {
        const bool isLarge =
            magnitudes(state.ring + r * ROW_VALUES, ROW_VALUES) >= (1u << SHORT_RING_BITS);
        state.largeRow[r] = isLarge;
        state.largeRows += isLarge;
    }
    state.takenUp = true;
}

// For rows 0 to 15, the sum of (P - 1) >> 24 + 1 over the products P of the
// row's samples: what row 32 - i is the negation of, where not every product
// has a fraction. Rare, and kept out of line.
[[gnu::noinline]] void belowSums(const GranuleSamples& samples, unsigned row, uint32_t below[16]) {
    for (unsigned i = 0; i < 16; ++i) below[i] = 0;
    for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
        const Fix24 sample = samples[k][row];
        if (sample == 0) continue;
        for (unsigned i = 0; i < 16; ++i)
            below[i] += kept(product(COLUMNS.c[k][i], sample) - 1) + 1;
    }
}

// Every ring value a row of samples within this makes is short: at most 12
// products of at most the sample each (no coefficient passes 1.0), less as
// much again for their rounding, stays below 2^SHORT_RING_BITS. It is a
// power of two, so that s + SHORT_SAMPLES of every sample from
// -SHORT_SAMPLES to SHORT_SAMPLES - 1 is below twice it, and so their OR.
constexpr uint32_t SHORT_SAMPLES = 64;
static_assert(12 * (SHORT_SAMPLES + 1) < (1u << SHORT_RING_BITS));
static_assert((SHORT_SAMPLES & (SHORT_SAMPLES - 1)) == 0);

// What matrix_i386.S tells of a row's samples: how many are other than 0,
// and whether one of those may make a product without a fraction.
struct MatrixCounts {
    uint32_t multiplied;
    uint32_t unsure;
};
// The bits it tests.
static_assert(MATRIX_EVERY_FRACTION_BITS == 0x3ffff);

}  // namespace

// The inner loops, in assembly: matrix_i386.S and window_i386.S say what each
// takes. The window's samples of the newest row are made with the window
// coefficient as IMUL's multiplier, or the ring value.
extern "C" {
void matrixProductsI386(const Fix24* samples, const Fix24* columns, uint32_t* values,
                        MatrixCounts* counts);
void windowByCoefficientI386(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]);
void windowByRingI386(const Fix24* newest, const Fix24* window, int16_t pcm[ROW_SAMPLES]);
void windowPairI386(const Fix24* newest, const Fix24* window, int16_t pcm[2 * ROW_SAMPLES]);
}

namespace {

// The row's 64 matrixed values at the state's offset, in the ring (and its
// copy). The 31 rows 0 to 15 and 33 to 47 have products of their own,
// matrix_i386.S's; rows 17 to 32 and 49 to 63 follow from them.
// Where copied is false, the row is left out of the copy after the ring, for
// a row before it to be windowed still: see synthesizeGranuleI386.
void makeRow(SynthesisState& state, const GranuleSamples& samples, unsigned row, bool copied) {
    // Row 48: the sum of -s. Whether every sample is short.
    uint32_t row48 = 0;
    uint32_t shortness = 0;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const uint32_t sample = static_cast<uint32_t>(samples[sb][row]);
        row48 -= sample;
        shortness |= sample + SHORT_SAMPLES;
    }
    const unsigned offset = state.offset;
    uint32_t* const v = reinterpret_cast<uint32_t*>(state.ring + offset);
    MatrixCounts counts;
    matrixProductsI386(&samples[0][row], COLUMNS.c[0], v, &counts);
    // Row 16 + j is the sum of floor(-P / 2^24) over the products P of row
    // 16 - j: the negated row less the count of products with a fraction, or
    // where a product may have none, less one for each (P - 1) >> 24 below
    // P >> 24.
    if (!counts.unsure) {
        for (unsigned i = 0; i < 16; ++i) v[32 - i] = 0u - v[i] - counts.multiplied;
    } else {
        uint32_t below[16];
        belowSums(samples, row, below);
        for (unsigned i = 0; i < 16; ++i) v[32 - i] = 0u - below[i];
    }
    v[16] = 0;
    for (unsigned i = 33; i < 48; ++i) v[96 - i] = v[i];
    v[48] = row48;
    if (copied && offset < SYNTH_RING_TAIL)
        copyWords(state.ring + SYNTH_RING_SIZE + offset, state.ring + offset, ROW_VALUES);
    const uint8_t isLarge = shortness >= 2 * SHORT_SAMPLES;
    uint8_t& wasLarge = state.largeRow[offset / ROW_VALUES];
    state.largeRows = static_cast<uint8_t>(state.largeRows + isLarge - wasLarge);
    wasLarge = isLarge;
}

// The samples of the row at newest, whose window reads large rows or not.
void windowAt(const Fix24* newest, bool readsLargeRows, int16_t pcm[ROW_SAMPLES]) {
    if (readsLargeRows) {
        windowByCoefficientI386(newest, SHORT_WINDOW.d, pcm);
    } else {
        windowByRingI386(newest, SHORT_WINDOW.d, pcm);
    }
}

// The next row made and windowed on its own.
void synthesizeRow(SynthesisState& state, const GranuleSamples& samples, unsigned row,
                   int16_t pcm[ROW_SAMPLES]) {
    state.offset = offsetOfNextRow(state.offset);
    makeRow(state, samples, row, true);
    windowAt(state.ring + state.offset, state.largeRows != 0, pcm);
}

// The row before a newer row at an offset up to this one can still be
// windowed once the newer row is made: its window reads from offset + 64 on
// to offset + 64 + 1023, within the ring and its copy, and the newer row's
// place in the copy (offset + 1024) holds the older row's oldest values until
// the newer row is copied there.
constexpr unsigned LAST_PAIRED_OFFSET = SYNTH_RING_TAIL - ROW_VALUES;

}  // namespace

// The granule's rows 0 and 1 made first and windowed together where they
// can be, both rows' windows with the coefficient as the multiplier; row 2
// made and windowed on its own. The same rows, ring and samples as each row
// made and windowed in turn.
void synthesizeGranuleI386(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]) {
    if (!state.takenUp) takeUp(state);
    const unsigned newer = offsetOfNextRow(offsetOfNextRow(state.offset));
    if (newer <= LAST_PAIRED_OFFSET) {
        state.offset = offsetOfNextRow(state.offset);
        makeRow(state, samples, 0, true);
        const bool olderReadsLargeRows = state.largeRows != 0;
        state.offset = static_cast<uint16_t>(newer);
        makeRow(state, samples, 1, false);
        const Fix24* const row1 = state.ring + newer;
        const bool newerReadsLargeRows = state.largeRows != 0;
        if (olderReadsLargeRows && newerReadsLargeRows) {
            windowPairI386(row1, SHORT_WINDOW.d, pcm);
        } else {
            windowAt(row1 + ROW_VALUES, olderReadsLargeRows, pcm);
            windowAt(row1, newerReadsLargeRows, pcm + ROW_SAMPLES);
        }
        copyWords(state.ring + SYNTH_RING_SIZE + newer, row1, ROW_VALUES);
    } else {
        synthesizeRow(state, samples, 0, pcm);
        synthesizeRow(state, samples, 1, pcm + ROW_SAMPLES);
    }
    synthesizeRow(state, samples, 2, pcm + 2 * ROW_SAMPLES);
}
