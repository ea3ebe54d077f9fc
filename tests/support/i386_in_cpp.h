// The 386 set's algorithm in C++ as a kernel set of its own: the integer
// plan with the C++ renderings of its inner loops (synth/synthesis_i386.h),
// and its requantizer's rendering (layer2/requantize_i386.h). It runs on every
// processor, so the side-by-side tests hold the 386 algorithm against the
// portable set everywhere; in the 32-bit build, where the assembly is there
// too, tests/synth/synthesis_i386_test.cpp and
// tests/layer2/requantize_i386_test.cpp hold each rendering against its
// routine.
#pragma once

#include "kernels/kernels.h"

void synthesizeGranuleI386Cpp(SynthesisState& state, const GranuleSamples& samples,
                              int16_t pcm[GRANULE_SAMPLES]);
void requantizeGranuleI386Cpp(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                              Fix24 samples[GRANULE_VALUES]);

extern const KernelSet I386_IN_CPP;
