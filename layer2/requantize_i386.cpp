// The requantization and scaling of a granule for the 386: the same samples
// as requantizeGranulePortable, each product one IMUL whose multiplier is
// chosen for the 386's early end.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F) as the
// portable kernel forms it, every product the exact 64-bit product of IMUL
// with its kept bits taken by SHRD; which factor takes the multiplier's place
// changes the time, never the product. s is the multiplier of the first
// product (the codes near the middle make small ones), the scale factor that
// of the second (quiet subbands have small ones). A subband without samples
// (C of 0, for all three of its samples) keeps the 0 its samples were given
// with the frame's steps, which is what the portable kernel makes of it.
#include "layer2/layer2.h"
#include "simd/i386.h"

using namespace ia32;

void requantizeGranuleI386(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    for (unsigned n = 0; n < GRANULE_VALUES; n += 3) {
        const Fix24 c = steps.c[n];
        if (c == 0) continue;  // 0 since decodeSideInformation made it so
        for (unsigned j = n; j < n + 3; ++j) {
            const Fix24 s = (Fix24{codes[j]} << steps.shift[j]) + steps.offset[j];
            const Fix24 requantized = static_cast<Fix24>(shiftedProduct<24>(c, s));
            samples[j] = static_cast<Fix24>(shiftedProduct<24>(requantized, steps.factor[j]));
        }
    }
}
