// The requantization and scaling of one granule with AVX2. Each sample is
// ((s * C) >> 24) * F >> 24, every product rounded by itself as fixMul
// rounds it: with one factor times 2^a and the other times 2^b, a + b = 8,
// the 64-bit product is 256 times the exact one, and its high half is the
// product shifted right by 24, as the synthesis's narrow form keeps it. The
// factors stay below 2^31 (in Fix24, 2^31 is 128.0): the code's fraction plus D
// below 1.5 times 64, C below 1.8 times 4, the requantized value below 16/15
// times 32, and F at most 2.0 times 8.
#include "layer2/dequant_avx2.h"
#include "synth/simd_avx2.h"

using namespace simd;

namespace {

// The products of x and p, lane by lane, each shifted right by 24.
AVX2_INLINE I32x8 multiplyKeepHigh(I32x8 x, I32x8 p) {
    const U64x4 even = multiplyEvenLanes(x, p);
    const U64x4 odd = multiplyEvenLanes(oddLanes(x), oddLanes(p));
    return __builtin_shufflevector(reinterpret_cast<I32x8>(even), reinterpret_cast<I32x8>(odd), 1,
                                   9, 3, 11, 5, 13, 7, 15);
}

AVX2_INLINE U32x8 unsignedLoad(const int32_t* from) { return reinterpret_cast<U32x8>(load(from)); }

// Eight samples from eight codes, from lane n of the scales on. The shifted
// code may pass 2^31 before D - 1.0 brings it back, so that sum is unsigned;
// vpsllvd shifts every lane by its own count.
AVX2_INLINE I32x8 scaleEight(I32x8 codes, const SampleScales& scales, unsigned n) {
    const U32x8 shifted = reinterpret_cast<U32x8>(codes) << unsignedLoad(scales.shift + n);
    const I32x8 s = reinterpret_cast<I32x8>(shifted + unsignedLoad(scales.offset + n));
    const I32x8 requantized = multiplyKeepHigh(s, load(scales.c + n));
    const I32x8 times32 = reinterpret_cast<I32x8>(reinterpret_cast<U32x8>(requantized) << 5);
    return multiplyKeepHigh(times32, load(scales.factor + n));
}

}  // namespace

bool layer2Avx2Supported() { return __builtin_cpu_supports("avx2"); }

// Four whole registers, then the last four samples in the low half of one,
// so that nothing past either array is read or written.
AVX2_FUNCTION void scaleSamplesAvx2(const uint16_t codes[GRANULE_VALUES],
                                    const SampleScales& scales, Fix24 samples[GRANULE_VALUES]) {
    constexpr unsigned WHOLE = GRANULE_VALUES / 8 * 8;
    static_assert(GRANULE_VALUES - WHOLE == 4);
    for (unsigned n = 0; n < WHOLE; n += 8)
        store(samples + n, scaleEight(loadWidened(codes + n), scales, n));
    storeLowHalf(samples + WHOLE, scaleEight(loadWidenedFour(codes + WHOLE), scales, WHOLE));
}
