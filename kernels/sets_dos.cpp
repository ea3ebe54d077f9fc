// The kernel set of the DOS program: the 386 kernels alone, since every
// processor the program runs on is a 386 or later (its start-up sees to it).
// The portable set, which the 32-bit x86 build keeps beside them and tests
// them against, would only take room in the program's one segment.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"i386", 0, requantizeGranuleI386, synthesizeGranuleI386},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() { return 0; }
