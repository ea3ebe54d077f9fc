// The requantization and scaling of a granule for the 386 set: the same
// samples as requantizeGranulePortable, each product one IMUL whose
// multiplier is chosen for the 386's early end. The work is
// requantize_i386.S's; requantizePartsI386Cpp below is that routine in C++,
// step for step, so that it runs, and can be changed and tested, on any
// processor.
//
// What keeps it exact: each sample is fixMul(fixMul(s, C), F) as the
// portable kernel forms it, every product the exact 64-bit product of IMUL
// with its kept bits taken by SHRD; which factor takes the multiplier's place
// changes the time, never the product. s is the multiplier of the first
// product (the codes near the middle make small ones), the scale factor that
// of the second (quiet subbands have small ones). A subband without samples
// (C of 0, for all three of its samples) keeps the 0 its samples were given
// with the frame's steps, which is what the portable kernel makes of it.
#pragma once

#include <cstddef>

#include "layer2/layer2.h"
#include "simd/i386.h"
#include "simd/i386_layout.h"

// Where requantize_i386.S finds the codes, the steps and the samples.
static_assert(GRANULE_VALUES == I386_GRANULE_VALUES);
static_assert(offsetof(SampleSteps, shift) == I386_STEPS_SHIFT);
static_assert(offsetof(SampleSteps, offset) == I386_STEPS_OFFSET);
static_assert(offsetof(SampleSteps, c) == I386_STEPS_C);
static_assert(offsetof(SampleSteps, factor) == I386_STEPS_FACTOR);

// The samples of every subband whose first C is other than 0; the others
// are left as they are.
extern "C" void requantizePartsI386(const uint16_t* codes, const SampleSteps* steps,
                                    Fix24* samples);

// requantizePartsI386 in C++: subband by subband, its C in hand, each of its
// samples from its code shifted (SHL takes the count modulo 32), its offset
// added, then the two products.
inline void requantizePartsI386Cpp(const uint16_t* codes, const SampleSteps* steps,
                                   Fix24* samples) {
    for (unsigned first = 0; first < I386_GRANULE_VALUES; first += 3) {
        const Fix24 c = steps->c[first];
        if (c == 0) continue;
        for (unsigned n = first; n < first + 3; ++n) {
            const uint32_t shifted = uint32_t{codes[n]} << (steps->shift[n] & 31);
            const Fix24 s = static_cast<Fix24>(shifted + static_cast<uint32_t>(steps->offset[n]));
            const Fix24 requantized = static_cast<Fix24>(ia32::kept(ia32::product(c, s)));
            samples[n] =
                static_cast<Fix24>(ia32::kept(ia32::product(requantized, steps->factor[n])));
        }
    }
}
