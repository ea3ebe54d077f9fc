// The kernel sets as test parameters: each set of this build, the 386 set's
// algorithm in C++, the scalar set's integer way, and the one the program
// chooses on this processor. A suite on KernelSetTest runs once for each; a
// set whose needs the processor does not meet is skipped.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "tests/support/i386_in_cpp.h"
#include "tests/support/scalar_integer.h"

struct SetUnderTest {
    const KernelSet* set;  // nullptr: the set the program chooses

    // Asked when the test runs, not when the parameters are listed.
    const KernelSet& kernelSet() const {
        return set != nullptr ? *set : chooseKernelSet(processorFeatures());
    }
    SynthesizeGranule synthesis() const { return kernelSet().synthesizeGranule; }
    std::string name() const { return set != nullptr ? set->name : "chosen"; }
    bool runsHere() const { return (kernelSet().needs & ~processorFeatures()) == 0; }
};

// The portable set, the reference of the others: the last of every list.
inline const KernelSet& portableSet() { return KERNEL_SETS[KERNEL_SET_COUNT - 1]; }

inline void PrintTo(const SetUnderTest& set, std::ostream* out) { *out << set.name(); }

// Every set of the build, fastest first, then the 386 set's algorithm in
// C++ and the scalar set's integer way, which every build has for the tests,
// then (withChosen) the program's choice.
inline std::vector<SetUnderTest> setsUnderTest(bool withChosen) {
    std::vector<SetUnderTest> sets;
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) sets.push_back({&KERNEL_SETS[n]});
    sets.push_back({&I386_IN_CPP});
    sets.push_back({&SCALAR_INTEGER});
    if (withChosen) sets.push_back({nullptr});
    return sets;
}

inline std::string setNameOf(const testing::TestParamInfo<SetUnderTest>& info) {
    return info.param.name();
}

class KernelSetTest : public testing::TestWithParam<SetUnderTest> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere())
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name() << " kernels";
    }
    const KernelSet& kernels() const { return GetParam().kernelSet(); }
};
