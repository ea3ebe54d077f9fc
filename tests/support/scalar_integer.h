// The scalar set's integer way as a kernel set of its own: the integer plan
// (synth/integer_plan.h) over the scalar set's loops
// (synth/synthesis_scalar.h), which the scalar set runs where it has no
// doubles. Here it runs on every
// processor, so the side-by-side tests hold it against the portable set even
// where the scalar set itself takes doubles.
#pragma once

#include "kernels/kernels.h"

void synthesizeGranuleScalarInteger(SynthesisState& state, const GranuleSamples& samples,
                                    int16_t pcm[GRANULE_SAMPLES]);

extern const KernelSet SCALAR_INTEGER;
