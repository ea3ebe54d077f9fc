// The requantization and scaling of a granule, sample by sample, every
// product rounded on its own by fixMul: the reference of the faster kernels.
#include "layer2/layer2.h"

void requantizeGranulePortable(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                               Fix24 samples[GRANULE_VALUES]) {
    for (unsigned n = 0; n < GRANULE_VALUES; ++n) {
        const Fix24 s = (Fix24{codes[n]} << steps.shift[n]) + steps.offset[n];
        samples[n] = fixMul(fixMul(s, steps.c[n]), steps.factor[n]);
    }
}
