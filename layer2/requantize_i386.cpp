// The requantization and scaling of a granule for the 386: the same samples
// as requantizeGranulePortable, each product one IMUL whose multiplier is
// chosen for the 386's early end.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F) as the
// portable kernel forms it, every product the exact 64-bit product of IMUL
// with its kept bits taken by SHRD; which factor takes the multiplier's place
// changes the time, never the product. The scale factor is the multiplier of
// the second product: quiet subbands have small ones. A subband without
// samples (C of 0) is 0, as the portable kernel makes it, without a product.
#include "layer2/layer2.h"
#include "simd/i386.h"

using namespace ia32;

void requantizeGranuleI386(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    for (unsigned n = 0; n < GRANULE_VALUES; ++n) {
        const Fix24 c = steps.c[n];
        if (c == 0) {
            samples[n] = 0;
            continue;
        }
        const Fix24 s = (Fix24{codes[n]} << steps.shift[n]) + steps.offset[n];
        const Fix24 requantized = static_cast<Fix24>(shiftedProduct<24>(s, c));
        samples[n] = static_cast<Fix24>(shiftedProduct<24>(requantized, steps.factor[n]));
    }
}
