// The kernel sets of x86-64: FMA where the processor has it and AVX2, then
// AVX2, then scalar where it has no AVX2, then portable, which only the tests
// take; the FMA set shares the AVX2 set's requantizer.
//
// The choice between the FMA and the AVX2 synthesis, both exact: the FMA set
// makes each product and its sum in one instruction, the AVX2 set needs an
// integer multiply, an add and, for half its products, a shift. Where the
// processor issues as many integer multiplies as fused multiply-adds, the
// AVX2 set's rows of 32-bit values, half the bytes of the FMA set's doubles,
// count for more. So the FMA set comes first, but on AMD's family 19h (Zen 3,
// Zen 4), where the AVX2 set does: bench/README.md gives the instruction
// counts and the cycles per granule measured on a Zen 3.
#include "kernels/kernels.h"
#include "synth/synthesis_fma.h"

const KernelSet KERNEL_SETS[] = {
    {"fma", PROCESSOR_AVX2 | PROCESSOR_FMA, requantizeGranuleAvx2, synthesizeGranuleFma,
     PROCESSOR_AMD_FAMILY_19H},
    {"avx2", PROCESSOR_AVX2, requantizeGranuleAvx2, synthesizeGranuleAvx2},
    {"scalar", 0, requantizeGranulePortable, synthesizeGranuleScalar},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

// FMA counts only where the processor also rounds the FMA set's sums as it
// sets the mode: an emulator may round to nearest whatever the mode says.
uint32_t processorFeatures() {
    uint32_t features = 0;
    if (__builtin_cpu_supports("avx2")) features |= PROCESSOR_AVX2;
    if ((features & PROCESSOR_AVX2) && __builtin_cpu_supports("fma") && fmaRoundsDown())
        features |= PROCESSOR_FMA;
    if (__builtin_cpu_is("amdfam19h")) features |= PROCESSOR_AMD_FAMILY_19H;
    return features;
}
