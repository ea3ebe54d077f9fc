// The kernel sets of the build and the one choice of a set.
#include <gtest/gtest.h>

#include <string>

#include "kernels/kernels.h"

namespace {

TEST(KernelSets, EndWithThePortableSetWhichNeedsNothing) {
    ASSERT_GE(KERNEL_SET_COUNT, 1u);
    const KernelSet& last = KERNEL_SETS[KERNEL_SET_COUNT - 1];
    EXPECT_EQ(std::string(last.name), "portable");
    EXPECT_EQ(last.needs, 0u);
    EXPECT_EQ(last.requantizeGranule, requantizeGranulePortable);
    EXPECT_EQ(last.synthesizeGranule, synthesizeGranulePortable);
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        SCOPED_TRACE(KERNEL_SETS[n].name);
        EXPECT_NE(KERNEL_SETS[n].requantizeGranule, nullptr);
        EXPECT_NE(KERNEL_SETS[n].synthesizeGranule, nullptr);
    }
}

// The first set, fastest first, whose needs the features meet: without any
// feature the first set that needs nothing (at the latest the portable one),
// with every feature the first set of the list.
TEST(KernelSets, ChoiceIsTheFirstSetTheFeaturesAllow) {
    unsigned firstNeedingNothing = 0;
    while (KERNEL_SETS[firstNeedingNothing].needs != 0) ++firstNeedingNothing;
    EXPECT_EQ(&chooseKernelSet(0), &KERNEL_SETS[firstNeedingNothing]);
    EXPECT_EQ(&chooseKernelSet(~0u), &KERNEL_SETS[0]);
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        SCOPED_TRACE(KERNEL_SETS[n].name);
        const KernelSet& chosen = chooseKernelSet(KERNEL_SETS[n].needs);
        EXPECT_EQ(chosen.needs & ~KERNEL_SETS[n].needs, 0u) << "chose a set it cannot run";
        EXPECT_LE(&chosen, &KERNEL_SETS[n]) << "passed over a faster set it can run";
    }
    const KernelSet& here = chooseKernelSet(processorFeatures());
    EXPECT_EQ(here.needs & ~processorFeatures(), 0u);
}

}  // namespace
