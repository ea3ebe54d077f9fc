// The kernel sets of 32-bit x86, fastest first: the 386 kernels run on every
// processor that runs the program; the scalar and the portable set stay in
// the list for the tests, the portable one as their reference.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"i386", 0, requantizeGranuleI386, synthesizeGranuleI386},
    {"scalar", 0, requantizeGranulePortable, synthesizeGranuleScalar},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() { return 0; }
