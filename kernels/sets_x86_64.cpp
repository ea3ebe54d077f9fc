// The kernel sets of x86-64, fastest first; the portable set only the tests
// take, and the AVX-512 and FMA sets share the AVX2 set's requantizer.
//
// The choice between the FMA and the AVX2 synthesis, both exact: the FMA set
// makes each product and its sum in one instruction, the AVX2 set needs an
// integer multiply, an add and, for half its products, a shift. Where the
// processor issues as many integer multiplies as fused multiply-adds, the
// AVX2 set's rows of 32-bit values, half the bytes of the FMA set's doubles,
// count for more. So the FMA set comes first, but on AMD's family 19h (Zen 3,
// Zen 4) and 1Ah (Zen 5), where the AVX2 set does: bench/README.md gives the
// instruction counts and the cycles per granule measured on a Zen 3 and a
// Zen 5.
//
// The AVX-512 set makes the FMA set's sums eight to an instruction, with a
// third fewer loads. It comes first, measured the fastest on Zen 5, but on
// the processors where a 512-bit instruction costs about as much as two of
// 256 bits, or the core clocks down for it: AMD's family 19h (Zen 4 runs
// each 512-bit operation as two halves) and Intel's Skylake servers (model
// 55h). bench/README.md gives the figures and the reasons.
#include "kernels/kernels.h"
#include "synth/synthesis_fma.h"

const KernelSet KERNEL_SETS[] = {
    {"avx512", PROCESSOR_AVX2 | PROCESSOR_AVX512, requantizeGranuleAvx2, synthesizeGranuleAvx512,
     PROCESSOR_AMD_FAMILY_19H | PROCESSOR_INTEL_SKYLAKE_SERVER},
    {"fma", PROCESSOR_AVX2 | PROCESSOR_FMA, requantizeGranuleAvx2, synthesizeGranuleFma,
     PROCESSOR_AMD_FAMILY_19H | PROCESSOR_AMD_FAMILY_1AH},
    {"avx2", PROCESSOR_AVX2, requantizeGranuleAvx2, synthesizeGranuleAvx2},
    {"scalar", 0, requantizeGranulePortable, synthesizeGranuleScalar},
    {"portable", 0, requantizeGranulePortable, synthesizeGranulePortable},
};
const unsigned KERNEL_SET_COUNT = sizeof KERNEL_SETS / sizeof KERNEL_SETS[0];

namespace {

struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegisters r;
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// XCR0 as XGETBV reads it, where the system has enabled that (OSXSAVE);
// 0 where it has not, and the instruction would fault.
uint32_t xcr0(uint32_t leaf1Ecx) {
    if ((leaf1Ecx & CPUID_OSXSAVE) == 0) return 0;
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// The vendor, and leaf 1's family and model with their extended fields.
struct Signature {
    bool intel, amd;
    uint32_t family, model;
};

Signature signature() {
    const CpuidRegisters vendor = cpuid(0, 0);
    Signature s;
    s.intel = vendor.ebx == 0x756e6547 && vendor.edx == 0x49656e69 && vendor.ecx == 0x6c65746e;
    s.amd = vendor.ebx == 0x68747541 && vendor.edx == 0x69746e65 && vendor.ecx == 0x444d4163;
    const uint32_t eax = cpuid(1, 0).eax;
    const uint32_t base = (eax >> 8) & 0xf;
    s.family = base == 0xf ? base + ((eax >> 20) & 0xff) : base;
    s.model = (eax >> 4) & 0xf;
    if (base == 0x6 || base == 0xf) s.model |= (eax >> 12) & 0xf0;
    return s;
}

}  // namespace

bool avx512Usable(uint32_t highestLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t xcr0) {
    constexpr uint32_t ZMM_STATE = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
    return highestLeaf >= 7 && (leaf7Ebx & CPUID_AVX512F) != 0 && (leaf1Ecx & CPUID_OSXSAVE) != 0 &&
           (xcr0 & ZMM_STATE) == ZMM_STATE;
}

// FMA counts only where the processor also rounds the FMA set's sums as it
// sets the mode: an emulator may round to nearest whatever the mode says.
uint32_t processorFeatures() {
    uint32_t features = 0;
    if (__builtin_cpu_supports("avx2")) features |= PROCESSOR_AVX2;
    if ((features & PROCESSOR_AVX2) && __builtin_cpu_supports("fma") && fmaRoundsDown())
        features |= PROCESSOR_FMA;
    const uint32_t highestLeaf = cpuid(0, 0).eax;
    const uint32_t leaf1Ecx = cpuid(1, 0).ecx;
    const uint32_t leaf7Ebx = highestLeaf >= 7 ? cpuid(7, 0).ebx : 0;
    if (avx512Usable(highestLeaf, leaf1Ecx, leaf7Ebx, xcr0(leaf1Ecx))) features |= PROCESSOR_AVX512;
    const Signature s = signature();
    if (s.amd && s.family == 0x19) features |= PROCESSOR_AMD_FAMILY_19H;
    if (s.amd && s.family == 0x1a) features |= PROCESSOR_AMD_FAMILY_1AH;
    if (s.intel && s.family == 6 && s.model == 0x55) features |= PROCESSOR_INTEL_SKYLAKE_SERVER;
    return features;
}
