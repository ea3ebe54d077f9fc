// A thin layer for the NEON kernels of 64-bit ARM: the compilers' vector
// extensions (GCC and clang) for the registers, loads, stores and sums, and
// the few instructions that fixMul and the PCM conversion come down to,
// written out so that every compiler emits exactly those: SQDMULH for the
// high half of a doubled product (simd/doubling_product.h), SQSHRN and
// SQSHRN2 for a sum shifted right and saturated to 16 bits.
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

// The high half of each lane's doubled product, floor(2ab / 2^32) saturated
// to 32 bits (SQDMULH): fixMul of a lane by a coefficient given as its
// doubling factor, exact as simd/doubling_product.h shows.
NEON_INLINE I32x4 doublingHighHalves(I32x4 a, I32x4 b) {
    I32x4 high;
    __asm__("sqdmulh %0.4s, %1.4s, %2.4s" : "=w"(high) : "w"(a), "w"(b));
    return high;
}

// a + b c in each lane, modulo 2^32 (MLA, or an ADD or SUB where the
// compiler sees that c is 1 or -1).
NEON_INLINE I32x4 wrappingMultiplyAdd(I32x4 a, I32x4 b, I32x4 c) {
    return reinterpret_cast<I32x4>(reinterpret_cast<U32x4>(a) +
                                   reinterpret_cast<U32x4>(b) * reinterpret_cast<U32x4>(c));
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
