// The kernel sets: for each kind of processor, the requantization of a
// granule and the synthesis of a granule it runs. The processor is asked once, at
// start-up, and the fastest set it can run is chosen once for the whole run.
// Every set gives the samples of the portable one, bit for bit.
//
// Which sets a build has is the build's choice of one list file of this
// folder, sets_<target>.cpp; kernels/README.md lists the lists.
//
// The scalar set (synth/synthesis_scalar.cpp) needs nothing and is faster
// than the portable one on every processor measured (bench/README.md): it is
// the last set the program falls back to, in every list but the DOS
// program's. The portable set stays the last of each list only as the
// reference the tests hold every set against; the program never takes it.
#pragma once

#include "layer2/layer2.h"
#include "synth/synth.h"

// Processor features a kernel set may need, as bits.
constexpr uint32_t PROCESSOR_AVX2 = 1;
constexpr uint32_t PROCESSOR_NEON = 2;
// FMA, where a fused multiply-add rounds as the MXCSR says (synth/synthesis_fma.h).
constexpr uint32_t PROCESSOR_FMA = 4;
// AMD's family 19h (Zen 3 and Zen 4), whose two 256-bit integer multipliers
// issue as many products a cycle as its two FMA units: there the AVX2 set,
// which reads half the bytes per product, is the faster (bench/README.md).
constexpr uint32_t PROCESSOR_AMD_FAMILY_19H = 8;
// AVX-512F, where the system also keeps the 512-bit registers and the mask
// registers (XCR0), as every system that enables them does.
constexpr uint32_t PROCESSOR_AVX512 = 16;
// Intel's family 6, model 55h (Skylake, Cascade Lake and Cooper Lake
// servers), whose core clocks down while it runs 512-bit arithmetic and
// whose smaller models have one 512-bit FMA unit: there the FMA set is the
// faster (bench/README.md).
constexpr uint32_t PROCESSOR_INTEL_SKYLAKE_SERVER = 32;
// AMD's family 1Ah (Zen 5), where the AVX2 set is faster than the FMA set
// too, as measured (bench/README.md).
constexpr uint32_t PROCESSOR_AMD_FAMILY_1AH = 64;

#if defined(__x86_64__)
// Whether CPUID and XCR0 say the processor has AVX-512F and the system keeps
// its state: the highest leaf, leaf 1's ECX, leaf 7's EBX, and XCR0 as XGETBV
// reads it where leaf 1 says the system has enabled it (OSXSAVE), else 0.
// XCR0 must have the SSE and AVX halves (bits 1 and 2), the mask registers
// (bit 5) and the upper halves of zmm0 to zmm15 and all of zmm16 to zmm31
// (bits 6 and 7): a processor with AVX-512 under a system that leaves that
// state off faults on the first 512-bit instruction. An emulator without
// AVX-512 says so in leaf 7 (valgrind 3.19 and qemu-user 7.2 do).
constexpr uint32_t CPUID_OSXSAVE = 1u << 27;  // leaf 1, ECX
constexpr uint32_t CPUID_AVX512F = 1u << 16;  // leaf 7, EBX
bool avx512Usable(uint32_t highestLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t xcr0);
#endif

struct KernelSet {
    const char* name;
    uint32_t needs;  // the processor features it runs on
    RequantizeGranule requantizeGranule;
    SynthesizeGranule synthesizeGranule;
#if defined(__x86_64__)
    // Features under which a later set of the list is the faster: where the
    // processor has any of them, the choice passes this set over. Only
    // x86-64's list has such sets; the entries of the other lists, the DOS
    // program's among them, go without the field.
    uint32_t passedOver = 0;
#endif
};

// Whether the features pass the set over.
inline bool passesOver(const KernelSet& set, uint32_t features) {
#if defined(__x86_64__)
    return (set.passedOver & features) != 0;
#else
    (void)set;
    (void)features;
    return false;
#endif
}

// The sets of this build, fastest first; the last needs nothing: the portable
// set, or on DOS the 386 set.
extern const KernelSet KERNEL_SETS[];
extern const unsigned KERNEL_SET_COUNT;

// The features of the processor the program runs on.
uint32_t processorFeatures();
// The first set of the list whose needs the features meet and that they do
// not pass over.
const KernelSet& chooseKernelSet(uint32_t features);
