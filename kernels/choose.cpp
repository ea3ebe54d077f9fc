// The choice of a kernel set, made once at start-up.
#include "kernels/kernels.h"

const KernelSet& chooseKernelSet(uint32_t features) {
    for (unsigned n = 0; n + 1 < KERNEL_SET_COUNT; ++n) {
        const KernelSet& set = KERNEL_SETS[n];
        if ((set.needs & ~features) == 0 && !passesOver(set, features)) return set;
    }
    return KERNEL_SETS[KERNEL_SET_COUNT - 1];
}
