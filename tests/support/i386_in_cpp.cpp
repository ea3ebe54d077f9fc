// The 386 set's algorithm in C++, as a kernel set for the tests.
#include "tests/support/i386_in_cpp.h"

#include "layer2/requantize_i386.h"
#include "synth/synthesis_i386.h"

namespace {

// The inner loops as the plan takes them: the renderings in C++, where
// synth/synthesis_i386.cpp has the assembly.
struct I386CppLoops {
    static constexpr auto matrixProducts = matrixProductsI386Cpp;
    static constexpr auto windowByCoefficient = windowByCoefficientI386Cpp;
    static constexpr auto windowByRing = windowByRingI386Cpp;
    static constexpr auto windowPair = windowPairI386Cpp;
};

}  // namespace

void synthesizeGranuleI386Cpp(SynthesisState& state, const GranuleSamples& samples,
                              int16_t pcm[GRANULE_SAMPLES]) {
    synthesizeGranuleByPlan<I386CppLoops>(state, samples, pcm);
}

void requantizeGranuleI386Cpp(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                              Fix24 samples[GRANULE_VALUES]) {
    requantizePartsI386Cpp(codes, &steps, samples);
}

// A const object at namespace scope has internal linkage by default; the extern declaration in the
// header makes this one visible to other files. The 0 demands no processor feature, so runsHere
// holds everywhere.
const KernelSet I386_IN_CPP = {"i386_cpp", 0, requantizeGranuleI386Cpp, synthesizeGranuleI386Cpp};
