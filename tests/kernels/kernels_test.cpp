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

// x86-64's rule between its fast synthesis sets: AVX-512 wherever the
// processor has it (with AVX2, for the requantizer), but on AMD's family 19h
// (Zen 4) and Intel's Skylake servers; then FMA wherever the processor has
// it and AVX2, but on AMD's family 19h (Zen 3, Zen 4), where the AVX2 set is
// the faster, and 1Ah (Zen 5); the AVX2 set without FMA; the portable set
// without AVX2, whatever else the processor has.
TEST(KernelSets, X86ChoosesAvx512ThenFmaButWhereTheyAreSlower) {
    const KernelSet* avx512 = setNamed("avx512");
    const KernelSet* fma = setNamed("fma");
    const KernelSet* avx2 = setNamed("avx2");
    if (avx512 == nullptr || fma == nullptr || avx2 == nullptr)
        GTEST_SKIP() << "a build without x86-64's fast sets";
    const KernelSet* portable = &KERNEL_SETS[KERNEL_SET_COUNT - 1];
    constexpr uint32_t AVX2 = PROCESSOR_AVX2, FMA = PROCESSOR_FMA, AVX512 = PROCESSOR_AVX512;
    constexpr uint32_t ZEN3_4 = PROCESSOR_AMD_FAMILY_19H, ZEN5 = PROCESSOR_AMD_FAMILY_1AH;
    constexpr uint32_t SKX = PROCESSOR_INTEL_SKYLAKE_SERVER;
    const struct {
        uint32_t features;
        const KernelSet* chosen;
    } cases[] = {
        {AVX2 | FMA | AVX512, avx512},
        {AVX2 | AVX512, avx512},
        {AVX2 | FMA | AVX512 | ZEN3_4, avx2},
        {AVX2 | FMA | AVX512 | ZEN5, avx512},
        {AVX2 | FMA | ZEN5, avx2},
        {AVX2 | FMA | AVX512 | SKX, fma},
        {AVX2 | AVX512 | SKX, avx2},
        {AVX512, portable},
        {AVX2 | FMA, fma},
        {AVX2 | FMA | SKX, fma},
        {AVX2 | FMA | ZEN3_4, avx2},
        {AVX2, avx2},
        {AVX2 | ZEN3_4, avx2},
        {FMA, portable},
        {FMA | ZEN3_4, portable},
    };
    for (const auto& c : cases) {
        const KernelSet& chosen = chooseKernelSet(c.features);
        // Past the fast sets only portable ones are left, the last of them
        // the portable set: any of those that needs nothing is right.
        if (c.chosen == portable) {
            EXPECT_EQ(chosen.needs, 0u) << "features " << c.features;
        } else {
            EXPECT_STREQ(chosen.name, c.chosen->name) << "features " << c.features;
        }
    }
}

#if defined(__x86_64__)
// AVX-512 counts only with AVX-512F in leaf 7 and the system keeping the SSE,
// AVX, mask and 512-bit state in XCR0 (as valgrind's XCR0 of 7 does not).
TEST(KernelSets, X86TakesAvx512OnlyWhereTheSystemKeepsItsState) {
    constexpr uint32_t ALL = 0xe7, LEAF1 = CPUID_OSXSAVE, LEAF7 = CPUID_AVX512F;
    const struct {
        uint32_t highestLeaf, leaf1Ecx, leaf7Ebx, xcr0;
        bool usable;
    } cases[] = {
        {13, LEAF1, LEAF7, ALL, true},
        {13, LEAF1 | 0x1000, LEAF7 | 0x20, 0x2e7, true},  // other bits besides
        {6, LEAF1, LEAF7, ALL, false},                    // no leaf 7
        {13, LEAF1, 0, ALL, false},                       // no AVX-512F
        {13, 0, LEAF7, ALL, false},                       // XCR0 not enabled
        {13, LEAF1, LEAF7, 0x07, false},                  // no mask or 512-bit state
        {13, LEAF1, LEAF7, 0xe3, false},                  // no AVX halves
        {13, LEAF1, LEAF7, 0xc7, false},                  // no mask registers
        {13, LEAF1, LEAF7, 0xa7, false},                  // no upper halves of zmm0-15
        {13, LEAF1, LEAF7, 0x67, false},                  // no zmm16-31
    };
    for (const auto& c : cases) {
        EXPECT_EQ(avx512Usable(c.highestLeaf, c.leaf1Ecx, c.leaf7Ebx, c.xcr0), c.usable)
            << std::hex << "leaf " << c.highestLeaf << ", ECX " << c.leaf1Ecx << ", EBX "
            << c.leaf7Ebx << ", XCR0 " << c.xcr0;
    }
}
#endif

}  // namespace
