// The synthesis of the FMA kernel set (x86-64 processors with AVX2 and FMA):
// what its exactness needs of the processor's rounding, beside
// synthesizeGranuleFma in synth/synth.h.
#pragma once

#include "simd/fma.h"
#include "synth/synth.h"

// The MXCSR value under which the set's sums are exact: rounding toward minus
// infinity, every exception masked.
constexpr uint32_t FMA_SYNTHESIS_MXCSR =
    simd::MXCSR_ROUND_DOWN | simd::MXCSR_EVERY_EXCEPTION_MASKED;

// The set's granule with the MXCSR set to `mxcsr` for its arithmetic and the
// caller's value given back before it returns. synthesizeGranuleFma passes
// FMA_SYNTHESIS_MXCSR; under any other rounding its samples are wrong.
void synthesizeGranuleFmaWithMxcsr(uint32_t mxcsr, SynthesisState& state,
                                   const GranuleSamples& samples, int16_t pcm[GRANULE_SAMPLES]);

// Whether a fused multiply-add under FMA_SYNTHESIS_MXCSR rounds down on this
// processor: true on every processor with FMA, false under an emulator that
// rounds to nearest whatever the mode says (valgrind does). Call it only
// where the processor has AVX2 and FMA.
bool fmaRoundsDown();
