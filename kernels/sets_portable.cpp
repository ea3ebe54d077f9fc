// The kernel set of every target without a faster one: portable alone.
#include "kernels/kernels.h"

const KernelSet KERNEL_SETS[] = {
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

uint32_t processorFeatures() { return 0; }
