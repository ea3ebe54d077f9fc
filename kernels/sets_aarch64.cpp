// The kernel sets of 64-bit ARM, fastest first. Advanced SIMD is part of
// every AArch64 processor the program's ABI runs on (the compiler itself
// uses it for ordinary code), so the answer needs no question to the system;
// the scalar and the portable set stay in the list for the tests, the
// portable one as their reference.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"neon", PROCESSOR_NEON, requantizeGranuleNeon, synthesizeGranuleNeon},
    {"scalar", 0, requantizeGranulePortable, synthesizeGranuleScalar},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() {
#if defined(__ARM_NEON)
    return PROCESSOR_NEON;
#else
    return 0;
#endif
}
