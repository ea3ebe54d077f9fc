// The kernel sets of every target without a faster set, and of every build
// without the fast paths, fastest first; the portable set only the tests
// take, as their reference.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"scalar", 0, requantizeGranulePortable, synthesizeGranuleScalar},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() { return 0; }
