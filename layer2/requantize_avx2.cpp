// The requantization and scaling of a granule on x86-64 processors with AVX2,
// eight samples at a time: the same samples as requantizeGranulePortable.
//
// What keeps it exact: each sample is ((s * C) >> 24) * F >> 24, every
// product rounded by itself as fixMul rounds it. With one factor times 2^a
// and the other times 2^b, a + b = 8, the 64-bit product is 256 times the
// exact one, and its high half is the product shifted right by 24. So s is
// taken times 64 (the code shifted 6 further, and offset times 64), C times 4,
// the requantized value times 32 and F times 8. The factors stay below 2^31
// (in Fix24, 2^31 is 128.0): the code's fraction plus D below 1.5 times 64,
// C below 1.8 times 4, the requantized value below 16/15 times 32, and F at
// most 2.0 times 8. The shifted code may pass 2^31 before the offset brings
// it back, so that sum is unsigned, where wrapping is defined.
#include "layer2/layer2.h"
#include "simd/avx2.h"

using namespace simd;

namespace {

// The products of x and p, lane by lane, each shifted right by 24: the high
// halves of the 64-bit products of x and p scaled to 256 times.
AVX2_INLINE I32x8 multiplyKeepHigh(I32x8 x, I32x8 p) {
    const U64x4 even = multiplyEvenLanes(x, p);
    const U64x4 odd = multiplyEvenLanes(oddLanes(x), oddLanes(p));
    return __builtin_shufflevector(reinterpret_cast<I32x8>(even), reinterpret_cast<I32x8>(odd), 1,
                                   9, 3, 11, 5, 13, 7, 15);
}

AVX2_INLINE U32x8 asUnsigned(I32x8 lanes) { return reinterpret_cast<U32x8>(lanes); }

// The steps of lanes n to n + 7, or of the four lanes from n with the
// others 0, times 2^scale.
template <bool FOUR>
AVX2_INLINE U32x8 stepsTimes(const int32_t* steps, unsigned n, unsigned scale) {
    return asUnsigned(FOUR ? loadLowHalf(steps + n) : load(steps + n)) << scale;
}

// Eight samples from eight codes, or four; vpsllvd shifts every lane by its
// own count.
template <bool FOUR>
AVX2_INLINE I32x8 scaleEight(I32x8 codes, const SampleSteps& steps, unsigned n) {
    const U32x8 shift = stepsTimes<FOUR>(steps.shift, n, 0) + 6;
    const U32x8 shifted = asUnsigned(codes) << shift;
    const I32x8 s = reinterpret_cast<I32x8>(shifted + stepsTimes<FOUR>(steps.offset, n, 6));
    const I32x8 requantized =
        multiplyKeepHigh(s, reinterpret_cast<I32x8>(stepsTimes<FOUR>(steps.c, n, 2)));
    const I32x8 times32 = reinterpret_cast<I32x8>(asUnsigned(requantized) << 5);
    return multiplyKeepHigh(times32, reinterpret_cast<I32x8>(stepsTimes<FOUR>(steps.factor, n, 3)));
}

}  // namespace

// Four whole registers, then the last four samples in the low half of one,
// so that nothing past either array is read or written.
AVX2_FUNCTION void requantizeGranuleAvx2(const uint16_t codes[GRANULE_VALUES],
                                         const SampleSteps& steps, Fix24 samples[GRANULE_VALUES]) {
    constexpr unsigned WHOLE = GRANULE_VALUES / 8 * 8;
    static_assert(GRANULE_VALUES - WHOLE == 4);
    for (unsigned n = 0; n < WHOLE; n += 8)
        store(samples + n, scaleEight<false>(loadWidened(codes + n), steps, n));
    storeLowHalf(samples + WHOLE, scaleEight<true>(loadWidenedFour(codes + WHOLE), steps, WHOLE));
}
