// The requantization and scaling of a granule on 64-bit ARM with NEON, four
// samples at a time: the same samples as requantizeGranulePortable.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F), and
// fixMulLanes (simd/neon.h) is fixMul lane by lane, each product formed in
// 64 bits and rounded on its own. The shifted code may pass 2^31 before the
// offset brings it back, so that shift and sum are unsigned, where wrapping
// is defined, as the portable set's signed ones wrap.
#include "layer2/layer2.h"
#include "simd/neon.h"

using namespace simd;

static_assert(GRANULE_VALUES % 4 == 0);

void requantizeGranuleNeon(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    for (unsigned n = 0; n < GRANULE_VALUES; n += 4) {
        const U32x4 shifted = reinterpret_cast<U32x4>(loadWidened(codes + n))
                              << reinterpret_cast<U32x4>(load(steps.shift + n));
        const I32x4 s = wrappingAdd(reinterpret_cast<I32x4>(shifted), load(steps.offset + n));
        store(samples + n, fixMulLanes(fixMulLanes(s, load(steps.c + n)), load(steps.factor + n)));
    }
}
