// The FMA kernel set's granule under another MXCSR than its own, for the
// tests that show its samples are exact only under the rounding it sets.
#pragma once

#include <cstdint>

#include "synth/synthesis_fma.h"

// The production entry point with the MXCSR value MXCSR for its arithmetic.
template <uint32_t MXCSR>
void synthesizeGranuleFmaUnder(SynthesisState& state, const GranuleSamples& samples,
                               int16_t pcm[GRANULE_SAMPLES]) {
    synthesizeGranuleFmaWithMxcsr(MXCSR, state, samples, pcm);
}

// The MXCSR's other roundings, which the tests set to show what they do:
// to nearest (the program's own), toward plus infinity, toward zero.
constexpr uint32_t MXCSR_ROUND_TO_NEAREST = 0x0000;
constexpr uint32_t MXCSR_ROUND_UP = 0x4000;
constexpr uint32_t MXCSR_ROUND_TOWARD_ZERO = 0x6000;

// The SSE control and status register, read and written by the test itself.
inline uint32_t currentMxcsr() { return __builtin_ia32_stmxcsr(); }
inline void setMxcsr(uint32_t value) { __builtin_ia32_ldmxcsr(value); }
