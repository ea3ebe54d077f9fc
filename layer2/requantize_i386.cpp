// The requantization and scaling of a granule for the 386: the same samples
// as requantizeGranulePortable, each product one IMUL whose multiplier is
// chosen for the 386's early end. The work is requantize_i386.S's.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F) as the
// portable kernel forms it, every product the exact 64-bit product of IMUL
// with its kept bits taken by SHRD; which factor takes the multiplier's place
// changes the time, never the product. s is the multiplier of the first
// product (the codes near the middle make small ones), the scale factor that
// of the second (quiet subbands have small ones). A subband without samples
// (C of 0, for all three of its samples) keeps the 0 its samples were given
// with the frame's steps, which is what the portable kernel makes of it.
#include <cstddef>

#include "layer2/layer2.h"

// Where requantize_i386.S finds the steps.
static_assert(offsetof(SampleSteps, shift) == 0);
static_assert(offsetof(SampleSteps, offset) == 4 * GRANULE_VALUES);
static_assert(offsetof(SampleSteps, c) == 8 * GRANULE_VALUES);
static_assert(offsetof(SampleSteps, factor) == 12 * GRANULE_VALUES);
static_assert(GRANULE_VALUES == 36);

extern "C" void requantizePartsI386(const uint16_t* codes, const SampleSteps* steps,
                                    Fix24* samples);

void requantizeGranuleI386(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]) {
    requantizePartsI386(codes, &steps, samples);
}
