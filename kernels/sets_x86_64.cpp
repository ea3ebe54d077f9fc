// The kernel sets of x86-64: AVX2 where the processor has it, else portable.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"avx2", PROCESSOR_AVX2, requantizeGranuleAvx2, synthesizeGranuleAvx2},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() { return __builtin_cpu_supports("avx2") ? PROCESSOR_AVX2 : 0; }
