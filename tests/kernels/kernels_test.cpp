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

// The first set, fastest first, whose needs the features meet and that
// they do not pass over: without any feature the first set that needs
// nothing (at the latest the portable one), with every feature but those
// that pass a set over the first set of the list, and never a set its
// features pass over.
TEST(KernelSets, ChoiceIsTheFirstSetTheFeaturesAllow) {
    unsigned firstNeedingNothing = 0;
    while (KERNEL_SETS[firstNeedingNothing].needs != 0) ++firstNeedingNothing;
    EXPECT_EQ(&chooseKernelSet(0), &KERNEL_SETS[firstNeedingNothing]);
    uint32_t passingOver = 0;  // the features that pass some set over
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n)
        for (uint32_t bit = 1; bit != 0; bit <<= 1)
            if (passesOver(KERNEL_SETS[n], bit)) passingOver |= bit;
    EXPECT_EQ(&chooseKernelSet(~passingOver), &KERNEL_SETS[0]);
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        SCOPED_TRACE(KERNEL_SETS[n].name);
        const KernelSet& chosen = chooseKernelSet(KERNEL_SETS[n].needs);
        EXPECT_EQ(chosen.needs & ~KERNEL_SETS[n].needs, 0u) << "chose a set it cannot run";
        EXPECT_LE(&chosen, &KERNEL_SETS[n]) << "passed over a faster set it can run";
        for (uint32_t bit = 1; bit != 0; bit <<= 1) {
            if (passesOver(KERNEL_SETS[n], bit)) {
                EXPECT_NE(&chooseKernelSet(KERNEL_SETS[n].needs | bit), &KERNEL_SETS[n]);
            }
        }
    }
    const KernelSet& here = chooseKernelSet(processorFeatures());
    EXPECT_EQ(here.needs & ~processorFeatures(), 0u);
    EXPECT_FALSE(passesOver(here, processorFeatures()));
}

// The scalar set, just before the portable one, needs nothing: whatever the
// processor has, the program takes it or a set before it, never the
// portable set, which is there for the tests.
TEST(KernelSets, TheScalarSetIsTheLastTheProgramFallsBackTo) {
    ASSERT_GE(KERNEL_SET_COUNT, 2u);
    const KernelSet& fallback = KERNEL_SETS[KERNEL_SET_COUNT - 2];
    EXPECT_EQ(std::string(fallback.name), "scalar");
    EXPECT_EQ(fallback.needs, 0u);
    EXPECT_EQ(fallback.synthesizeGranule, synthesizeGranuleScalar);
    for (uint32_t features : {0u, ~0u, processorFeatures()}) {
        SCOPED_TRACE(features);
        EXPECT_LE(&chooseKernelSet(features), &fallback);
    }
}

const KernelSet* setNamed(const std::string& name) {
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n)
        if (name == KERNEL_SETS[n].name) return &KERNEL_SETS[n];
    return nullptr;
}

// x86-64's rule between the FMA and the AVX2 synthesis: FMA wherever the
// processor has it and AVX2, but on AMD's family 19h (Zen 3, Zen 4), where
// the AVX2 set is the faster; the AVX2 set without FMA; the portable set
// without AVX2, whatever else the processor has.
TEST(KernelSets, X86ChoosesFmaButOnAmdFamily19h) {
    const KernelSet* fma = setNamed("fma");
    const KernelSet* avx2 = setNamed("avx2");
    if (fma == nullptr || avx2 == nullptr) GTEST_SKIP() << "a build without x86-64's fast sets";
    const struct {
        uint32_t features;
        const KernelSet* chosen;
    } cases[] = {
        {PROCESSOR_AVX2 | PROCESSOR_FMA, fma},
        {PROCESSOR_AVX2 | PROCESSOR_FMA | PROCESSOR_AMD_FAMILY_19H, avx2},
        {PROCESSOR_AVX2, avx2},
        {PROCESSOR_AVX2 | PROCESSOR_AMD_FAMILY_19H, avx2},
        {PROCESSOR_FMA, &KERNEL_SETS[KERNEL_SET_COUNT - 1]},
        {PROCESSOR_FMA | PROCESSOR_AMD_FAMILY_19H, &KERNEL_SETS[KERNEL_SET_COUNT - 1]},
    };
    for (const auto& c : cases) {
        const KernelSet& chosen = chooseKernelSet(c.features);
        // Past the fast sets only portable ones are left, the last of them
        // the portable set: any of those that needs nothing is right.
        if (c.chosen == &KERNEL_SETS[KERNEL_SET_COUNT - 1]) {
            EXPECT_EQ(chosen.needs, 0u) << "features " << c.features;
        } else {
            EXPECT_STREQ(chosen.name, c.chosen->name) << "features " << c.features;
        }
    }
}

}  // namespace
