// The kernel sets: for each kind of processor, the requantization of a
// granule and the synthesis of a granule it runs. The processor is asked once, at
// start-up, and the fastest set it can run is chosen once for the whole run.
// Every set gives the samples of the portable one, bit for bit.
//
// Which sets a build has is the build's choice of one list file: the list of
// x86-64 (AVX2, then portable), of 64-bit ARM (NEON, then portable), of
// 32-bit x86 (i386, then portable), of the DOS program (i386 alone), and the
// portable list of every other target.
#pragma once

#include "layer2/layer2.h"
#include "synth/synth.h"

// Processor features a kernel set may need, as bits.
constexpr uint32_t PROCESSOR_AVX2 = 1;
constexpr uint32_t PROCESSOR_NEON = 2;

struct KernelSet {
    const char* name;
    uint32_t needs;  // the processor features it runs on
    RequantizeGranule requantizeGranule;
    SynthesizeGranule synthesizeGranule;
};

// The sets of this build, fastest first; the last needs nothing: the portable
// set, or on DOS the 386 set.
extern const KernelSet KERNEL_SETS[];
extern const unsigned KERNEL_SET_COUNT;

// The features of the processor the program runs on.
uint32_t processorFeatures();
// The first set of the list whose needs the features meet.
const KernelSet& chooseKernelSet(uint32_t features);
