// The requantization and scaling of a granule, subband by subband, every
// product rounded on its own by fixMul: the reference of the faster kernels.
// The three samples of a subband share its steps (SampleSteps), taken once
// for the three; a subband without samples (C of 0) keeps the 0 its samples
// were given with the frame's steps.
#include "layer2/layer2.h"

void requantizeGranulePortable(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                               Fix24 samples[GRANULE_VALUES]) {
    for (unsigned first = 0; first < GRANULE_VALUES; first += 3) {
        const Fix24 c = steps.c[first];
        if (c == 0) continue;
        const int32_t shift = steps.shift[first];
        const Fix24 offset = steps.offset[first];
        const Fix24 factor = steps.factor[first];
        for (unsigned n = first; n < first + 3; ++n) {
            const Fix24 s = (Fix24{codes[n]} << shift) + offset;
            samples[n] = fixMul(fixMul(s, c), factor);
        }
    }
}
