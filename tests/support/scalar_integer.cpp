// The scalar set's integer way, as a kernel set for the tests.
#include "tests/support/scalar_integer.h"

#include "synth/synthesis_scalar.h"

void synthesizeGranuleScalarInteger(SynthesisState& state, const GranuleSamples& samples,
                                    int16_t pcm[GRANULE_SAMPLES]) {
    synthesizeGranuleByPlan<ScalarLoops>(state, samples, pcm);
}

const KernelSet SCALAR_INTEGER = {"scalar_integer", 0, requantizeGranulePortable,
                                  synthesizeGranuleScalarInteger};
