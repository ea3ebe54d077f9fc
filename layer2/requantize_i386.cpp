// The requantization and scaling of a granule for the 386 set, in assembly:
// requantize_i386.h says why it gives requantizeGranulePortable's samples.
#include "layer2/requantize_i386.h"

void requantizeGranuleI386(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    requantizePartsI386(codes, &steps, samples);
}
