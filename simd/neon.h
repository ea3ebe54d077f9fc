// A thin layer for the NEON kernels of 64-bit ARM: the compilers' vector
// extensions (GCC and clang) for the registers, loads, stores and sums, and
// the few instructions that fixMul and the PCM conversion come down to,
// written out so that every compiler emits exactly those: SMULL and SMULL2
// for the full 64-bit products of 32-bit lanes, SHRN and SHRN2 for bits 24
// to 55 of each, SQSHRN and SQSHRN2 for a sum shifted right and saturated to
// 16 bits.
//
// Every AArch64 processor has Advanced SIMD: the instruction set the Linux
// ABI assumes includes it, so no processor query is needed before these run.
#pragma once

#include <cstdint>

#define NEON_INLINE __attribute__((always_inline)) inline

namespace simd {

typedef int I32x4 __attribute__((vector_size(16)));
// Sums that may wrap are kept unsigned, where wrapping is defined.
typedef unsigned U32x4 __attribute__((vector_size(16)));
typedef long long I64x2 __attribute__((vector_size(16)));
typedef short I16x8 __attribute__((vector_size(16)));
// The same registers read from or written to memory of any alignment.
typedef int I32x4Unaligned __attribute__((vector_size(16), aligned(4), may_alias));
typedef short I16x8Unaligned __attribute__((vector_size(16), aligned(2), may_alias));
typedef unsigned short U16x4 __attribute__((vector_size(8)));
typedef unsigned short U16x4Unaligned __attribute__((vector_size(8), aligned(2), may_alias));

NEON_INLINE I32x4 load(const int32_t* from) {
    return *reinterpret_cast<const I32x4Unaligned*>(from);
}

NEON_INLINE void store(int32_t* to, I32x4 value) { *reinterpret_cast<I32x4Unaligned*>(to) = value; }

NEON_INLINE void store(int16_t* to, I16x8 value) { *reinterpret_cast<I16x8Unaligned*>(to) = value; }

// Four 16-bit values, each widened to 32 bits without sign.
NEON_INLINE I32x4 loadWidened(const uint16_t* from) {
    return __builtin_convertvector(*reinterpret_cast<const U16x4Unaligned*>(from), I32x4);
}

NEON_INLINE I32x4 broadcast(int32_t value) { return I32x4{} + value; }

// a + b in each lane, wrapping as a 32-bit two's-complement sum does.
NEON_INLINE I32x4 wrappingAdd(I32x4 a, I32x4 b) {
    return reinterpret_cast<I32x4>(reinterpret_cast<U32x4>(a) + reinterpret_cast<U32x4>(b));
}

// fixMul lane by lane: each full 64-bit product of a and b (SMULL of the low
// lanes, SMULL2 of the high ones), then bits 24 to 55 of each (SHRN,
// SHRN2). Those bits are the product shifted right by 24 and cut to 32 bits,
// the same for an arithmetic and a logical shift, so each lane is
// fixMul(a, b) of its lanes: every product rounded on its own.
NEON_INLINE I32x4 fixMulLanes(I32x4 a, I32x4 b) {
    I64x2 low;
    I64x2 high;
    I32x4 kept;
    __asm__("smull %0.2d, %1.2s, %2.2s" : "=w"(low) : "w"(a), "w"(b));
    __asm__("smull2 %0.2d, %1.4s, %2.4s" : "=w"(high) : "w"(a), "w"(b));
    __asm__("shrn %0.2s, %1.2d, #24\n\tshrn2 %0.4s, %2.2d, #24"
            : "=&w"(kept)
            : "w"(low), "w"(high));
    return kept;
}

// pcmFromAccumulator of eight sums: each shifted right by 9 as a signed value
// (floor(acc / 512)) and saturated to 16 bits (SQSHRN, SQSHRN2).
NEON_INLINE I16x8 pcmFromAccumulators(I32x4 low, I32x4 high) {
    I16x8 pcm;
    __asm__("sqshrn %0.4h, %1.4s, #9\n\tsqshrn2 %0.8h, %2.4s, #9"
            : "=&w"(pcm)
            : "w"(low), "w"(high));
    return pcm;
}

}  // namespace simd
