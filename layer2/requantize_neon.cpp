// The requantization and scaling of a granule on 64-bit ARM with NEON, four
// samples at a time: the same samples as requantizeGranulePortable.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F), and each
// product is one SQDMULH (simd/doubling_product.h): C, in [1.0, 2.0), as 64C
// against 2s, then F, at most 2.0, as 32F against 4t for t = fixMul(s, C).
// That holds while |s| < 2^30 and |t| < 2^29. The frame decoder reads every
// code with its quantizer's width, or splits a grouped one into digits below
// the quantizer's levels, so a code has no bit above bit m of the levels: c
// << (24 - m) is below 2^25 and the offset D - 1.0 lies in (-1.0, 0], so |s|
// < 2^25 and |t| < 2 |s| < 2^26. The shifted code may pass 2^31 before the
// offset brings it back only for codes no reader makes; the shift and sum are
// unsigned, where wrapping is defined, as the portable set's signed ones
// wrap.
#include "layer2/layer2.h"
#include "simd/neon.h"

using namespace simd;

static_assert(GRANULE_VALUES % 4 == 0);

void requantizeGranuleNeon(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    for (unsigned n = 0; n < GRANULE_VALUES; n += 4) {
        const U32x4 shifted = reinterpret_cast<U32x4>(loadWidened(codes + n))
                              << reinterpret_cast<U32x4>(load(steps.shift + n));
        const U32x4 s = shifted + reinterpret_cast<U32x4>(load(steps.offset + n));
        const I32x4 t = doublingHighHalves(reinterpret_cast<I32x4>(s + s), load(steps.c + n) << 6);
        store(samples + n, doublingHighHalves(t << 2, load(steps.factor + n) << 5));
    }
}
