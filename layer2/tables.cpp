// The Layer II tables: the allocation table for 32 and 48 kbit/s single
// channel streams (ISO/IEC 11172-3 Table B.2d, its twelve used subbands), the
// requantization constants C and D of the quantization classes, and the scale
// factors, all in Fix24. The computed ones are data written by tools/gentables.
#include "layer2/layer2.h"

namespace {

// Entry 0 of a row: no samples; its bits field is the row's nbal, the width
// of the subband's allocation field (NB4: 4 bits, NB3: 3 bits).
constexpr AllocEntry NB4 = {0, 4, 0, 0};
constexpr AllocEntry NB3 = {0, 3, 0, 0};
// An entry no allocation value of its row can reach.
constexpr AllocEntry NONE = {0, 0, 0, 0};

// The quantizers, named by their levels: {levels, code bits, codes per
// triplet, quantization class}. 3, 5 and 9 levels send one grouped code of
// three samples; the class of 9 levels is 3, not 2.
constexpr AllocEntry L3 = {3, 5, 1, 0};
constexpr AllocEntry L5 = {5, 7, 1, 1};
constexpr AllocEntry L9 = {9, 10, 1, 3};
constexpr AllocEntry L15 = {15, 4, 3, 4};
constexpr AllocEntry L31 = {31, 5, 3, 5};
constexpr AllocEntry L63 = {63, 6, 3, 6};
constexpr AllocEntry L127 = {127, 7, 3, 7};
constexpr AllocEntry L255 = {255, 8, 3, 8};
constexpr AllocEntry L511 = {511, 9, 3, 9};
constexpr AllocEntry L1023 = {1023, 10, 3, 10};
constexpr AllocEntry L2047 = {2047, 11, 3, 11};
constexpr AllocEntry L4095 = {4095, 12, 3, 12};
constexpr AllocEntry L8191 = {8191, 13, 3, 13};
constexpr AllocEntry L16383 = {16383, 14, 3, 14};
constexpr AllocEntry L32767 = {32767, 15, 3, 15};

}  // namespace

// clang-format off
constexpr AllocEntry ALLOC_TABLE[SUBBAND_LIMIT][ALLOC_ROW_LENGTH] = {
    {NB4, L3, L5, L9, L15, L31, L63, L127, L255, L511, L1023, L2047, L4095, L8191, L16383, L32767},
    {NB4, L3, L5, L9, L15, L31, L63, L127, L255, L511, L1023, L2047, L4095, L8191, L16383, L32767},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    {NB3, L3, L5, L9, L15, L31, L63, L127, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
};
// clang-format on

// Class k has the levels of ISO/IEC 11172-3 Table B.4: 3, 5, 7, 9, 15, 31,
// ..., 65535. C = 2^b / levels (2^b the smallest power of two above levels),
// rounded to nearest; D is exact.
constexpr Fix24 QUANT_C[QUANT_CLASS_COUNT] = {
#include "layer2/quant_c.dat"
};

constexpr Fix24 QUANT_D[QUANT_CLASS_COUNT] = {
#include "layer2/quant_d.dat"
};

// 2^(1 - i/3) rounded to nearest, every third entry exact; index 63 is 0.
constexpr Fix24 SCALE_FACTORS[64] = {
#include "layer2/scale_factors.dat"
};

namespace {

// The sample that the frame decoder makes of code c of a quantizer, before
// scaling: the code with its bit m (the highest of the levels) inverted, read
// as a two's-complement fraction, plus D, times C.
constexpr Fix24 requantized(const AllocEntry& entry, uint32_t c) {
    unsigned m = 0;
    while ((entry.levels >> (m + 1)) != 0) ++m;
    const Fix24 top = (c >> m) & 1 ? 0 : -FIX24_ONE;
    const Fix24 fraction = static_cast<Fix24>((c & ((1u << m) - 1)) << (24 - m));
    return fixMul(top + fraction + QUANT_D[entry.quantClass], QUANT_C[entry.quantClass]);
}

// The largest magnitude any scaled sample reaches: of every quantizer of the
// table, its lowest code and its highest (for three codes, the all ones of
// their width, one above the highest level; for a grouped code, the highest
// level), the requantization being monotonic in the code, each at the
// largest scale factor, none being negative.
constexpr Fix24 largestScaledSample() {
    Fix24 factor = 0;
    for (Fix24 f : SCALE_FACTORS) {
        if (f < 0) return -1;
        if (f > factor) factor = f;
    }
    Fix24 largest = 0;
    for (const auto& row : ALLOC_TABLE)
        for (unsigned a = 1; a < ALLOC_ROW_LENGTH; ++a) {
            const AllocEntry& entry = row[a];
            if (entry.levels == 0) continue;
            const uint32_t highest =
                entry.codesPerTriplet == 3 ? (1u << entry.bits) - 1 : entry.levels - 1u;
            const uint32_t extremes[] = {0, highest};
            for (const uint32_t c : extremes) {
                const Fix24 sample = fixMul(requantized(entry, c), factor);
                const Fix24 magnitude = sample < 0 ? -sample : sample;
                if (magnitude > largest) largest = magnitude;
            }
        }
    return largest;
}
static_assert(largestScaledSample() == LARGEST_SCALED_SAMPLE);

}  // namespace
