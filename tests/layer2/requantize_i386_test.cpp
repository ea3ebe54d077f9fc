// The 386 set's requantizer in assembly against its C++ rendering in
// layer2/requantize_i386.h, on the same codes and steps: the same samples,
// and a subband whose C is 0 left as it was by both. Built where the
// assembly is: the 32-bit x86 build (tools/run-i386-tests).
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "layer2/requantize_i386.h"

namespace {

// Steps beyond what the frame decoder makes (the side-by-side tests of
// tests/layer2/ take those): any shift SHL can take, any offset, C and
// factor, and subbands without samples now and then.
TEST(I386Requantize, AssemblyAndCppGiveTheSameSamples) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (unsigned granule = 0; granule < 3000; ++granule) {
        std::array<uint16_t, GRANULE_VALUES> codes;
        SampleSteps steps;
        for (unsigned n = 0; n < GRANULE_VALUES; ++n) {
            codes[n] = static_cast<uint16_t>(random());
            steps.shift[n] = static_cast<int32_t>(random() % 32);
            steps.offset[n] = any(random);
            steps.factor[n] = granule % 2 ? any(random) : any(random) >> 6;
        }
        for (unsigned first = 0; first < GRANULE_VALUES; first += 3) {
            const Fix24 c = random() % 4 == 0 ? 0 : any(random) >> (granule % 8);
            for (unsigned n = first; n < first + 3; ++n) steps.c[n] = c;
        }
        std::array<Fix24, GRANULE_VALUES> byAssembly;
        std::array<Fix24, GRANULE_VALUES> byCpp;
        for (unsigned n = 0; n < GRANULE_VALUES; ++n)
            byAssembly[n] = byCpp[n] = static_cast<Fix24>(0x5A5A0000 + n);
        requantizePartsI386(codes.data(), &steps, byAssembly.data());
        requantizePartsI386Cpp(codes.data(), &steps, byCpp.data());
        ASSERT_EQ(byCpp, byAssembly) << "granule " << granule;
    }
}

}  // namespace
