// A thin layer over the compilers' vector extensions (GCC and clang) for the
// AVX2 kernels: one 256-bit register holds eight 32-bit lanes or four 64-bit
// lanes. Only the operations those kernels need are here.
//
// Every function is compiled for AVX2 whatever the file's target, so that the
// rest of the program stays fit for any x86-64 processor; call them only from
// functions marked AVX2_FUNCTION, and those only on processors with AVX2 (the
// kernel set chosen at start-up says so).
#pragma once

#include <cstdint>

#define AVX2_FUNCTION __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

static_assert(sizeof(int) == 4 && sizeof(long long) == 8, "lane widths");

namespace simd {

typedef int I32x8 __attribute__((vector_size(32)));
// Sums that may wrap are kept unsigned, where wrapping is defined.
typedef unsigned U32x8 __attribute__((vector_size(32)));
typedef long long I64x4 __attribute__((vector_size(32)));
typedef unsigned long long U64x4 __attribute__((vector_size(32)));
typedef short I16x16 __attribute__((vector_size(32)));
typedef unsigned short U16x8 __attribute__((vector_size(16)));
typedef unsigned short U16x4 __attribute__((vector_size(8)));
typedef int I32x4 __attribute__((vector_size(16)));
// The same register read from or written to memory of any alignment.
typedef int I32x8Unaligned __attribute__((vector_size(32), aligned(4), may_alias));
typedef short I16x16Unaligned __attribute__((vector_size(32), aligned(1), may_alias));
typedef unsigned short U16x8Unaligned __attribute__((vector_size(16), aligned(2), may_alias));
typedef unsigned short U16x4Unaligned __attribute__((vector_size(8), aligned(2), may_alias));
typedef int I32x4Unaligned __attribute__((vector_size(16), aligned(4), may_alias));

AVX2_INLINE I32x8 load(const int32_t* from) {
    return *reinterpret_cast<const I32x8Unaligned*>(from);
}

// The value as it stands in a register, which the compiler cannot see
// through: a value used twice is not loaded again, and a running sum is not
// regrouped into an order that would keep every term alive at once (and so
// spill registers to the stack).
template <typename Vector>
AVX2_INLINE Vector inRegister(Vector value) {
    __asm__("" : "+x"(value));
    return value;
}

// The same for a pointer in a general register: reads at fixed distances
// from it stay reads from it, rather than each getting a pointer of its own.
template <typename T>
AVX2_INLINE const T* inRegister(const T* pointer) {
    __asm__("" : "+r"(pointer));
    return pointer;
}

// Eight 16-bit values, each widened to 32 bits without sign: vpmovzxwd.
AVX2_INLINE I32x8 loadWidened(const uint16_t* from) {
    return __builtin_convertvector(*reinterpret_cast<const U16x8Unaligned*>(from), I32x8);
}

// Four 16-bit values the same way, into the low four lanes; the others 0.
AVX2_INLINE I32x8 loadWidenedFour(const uint16_t* from) {
    const I32x4 low =
        __builtin_convertvector(*reinterpret_cast<const U16x4Unaligned*>(from), I32x4);
    return __builtin_shufflevector(low, I32x4{}, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Four 32-bit values into the low four lanes; the others 0.
AVX2_INLINE I32x8 loadLowHalf(const int32_t* from) {
    const I32x4 low = *reinterpret_cast<const I32x4Unaligned*>(from);
    return __builtin_shufflevector(low, I32x4{}, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The low four lanes alone.
AVX2_INLINE void storeLowHalf(int32_t* to, I32x8 value) {
    *reinterpret_cast<I32x4Unaligned*>(to) = __builtin_shufflevector(value, value, 0, 1, 2, 3);
}

AVX2_INLINE void store(int32_t* to, I32x8 value) { *reinterpret_cast<I32x8Unaligned*>(to) = value; }

AVX2_INLINE void store(int32_t* to, U32x8 value) { store(to, reinterpret_cast<I32x8>(value)); }

AVX2_INLINE void store(int16_t* to, I16x16 value) {
    *reinterpret_cast<I16x16Unaligned*>(to) = value;
}

AVX2_INLINE I32x8 broadcast(int32_t value) { return I32x8{} + value; }

// The exact signed products of the even 32-bit lanes (the low halves of the
// 64-bit lanes) of a and b, one per 64-bit lane: vpmuldq.
AVX2_INLINE U64x4 multiplyEvenLanes(I32x8 a, I32x8 b) {
    return reinterpret_cast<U64x4>(__builtin_ia32_pmuldq256(a, b));
}

// The odd 32-bit lanes moved down into the even ones.
AVX2_INLINE I32x8 oddLanes(I32x8 a) {
    return reinterpret_cast<I32x8>(reinterpret_cast<U64x4>(a) >> 32);
}

// The sixteen lanes of a then b, each saturated to 16 bits, in order.
AVX2_INLINE I16x16 saturateTo16(I32x8 a, I32x8 b) {
    // vpackssdw packs within each 128-bit half: a0-3 b0-3 a4-7 b4-7.
    const I64x4 packed = reinterpret_cast<I64x4>(__builtin_ia32_packssdw256(a, b));
    return reinterpret_cast<I16x16>(__builtin_shufflevector(packed, packed, 0, 2, 1, 3));
}

}  // namespace simd
