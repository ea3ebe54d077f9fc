// The polyphase synthesis of the 386 set: the integer plan, with the inner
// loops in assembly (matrix_i386.S, window_i386.S), whose IMULs end early
// after the significant bits of the multiplier the plan chooses.
// synth/integer_plan.h says why it gives the portable set's ring and
// samples.
#include "synth/synthesis_i386.h"

namespace {

struct I386AssemblyLoops {
    static constexpr auto matrixProducts = matrixProductsI386;
    static constexpr auto windowByCoefficient = windowByCoefficientI386;
    static constexpr auto windowByRing = windowByRingI386;
    static constexpr auto windowPair = windowPairI386;
};

}  // namespace

void synthesizeGranuleI386(SynthesisState& state, const GranuleSamples& samples,
                           int16_t pcm[GRANULE_SAMPLES]) {
    synthesizeGranuleByPlan<I386AssemblyLoops>(state, samples, pcm);
}
