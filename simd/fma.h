// The FMA kernels' layer over the compilers' vector extensions (GCC and
// clang), beside simd/avx2.h: four doubles to a 256-bit register, the fused
// multiply-add, the conversions from 32-bit lanes, and the SSE control and
// status register (MXCSR) that says how a result is rounded.
//
// Every function is compiled for AVX2 and FMA whatever the file's target; call
// them only from functions marked FMA_FUNCTION, and those only on processors
// with both (the kernel set chosen at start-up says so).
#pragma once

#include <cstdint>

#include "simd/avx2.h"

#define FMA_FUNCTION __attribute__((target("avx2,fma")))
#define FMA_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace simd {

typedef double F64x4 __attribute__((vector_size(32)));
typedef double F64x4Unaligned __attribute__((vector_size(32), aligned(8), may_alias));

FMA_INLINE F64x4 load(const double* from) { return *reinterpret_cast<const F64x4Unaligned*>(from); }

FMA_INLINE void store(double* to, F64x4 value) { *reinterpret_cast<F64x4Unaligned*>(to) = value; }

// Written out lane by lane: 0.0 + value is no copy of value under every
// rounding mode (-0.0 rounded down), so the compiler keeps such an addition.
FMA_INLINE F64x4 broadcast(double value) { return F64x4{value, value, value, value}; }

// a * b + c with one rounding, as the MXCSR's rounding control says:
// vfmadd231pd and its kin.
FMA_INLINE F64x4 fusedMultiplyAdd(F64x4 a, F64x4 b, F64x4 c) {
    return __builtin_ia32_vfmaddpd256(a, b, c);
}

// Four 32-bit lanes as doubles, exactly: vcvtdq2pd. GCC makes two halves of
// the vector conversion, and has the instruction as a builtin of its own.
FMA_INLINE F64x4 toDoubles(I32x4 lanes) {
#if defined(__clang__)
    return __builtin_convertvector(lanes, F64x4);
#else
    return __builtin_ia32_cvtdq2pd256(lanes);
#endif
}

typedef float F32x8 __attribute__((vector_size(32)));

// The top bit of each of the eight lanes, lane n as bit n: vmovmskps.
FMA_INLINE unsigned laneSigns(I32x8 lanes) {
    return static_cast<unsigned>(__builtin_ia32_movmskps256(reinterpret_cast<F32x8>(lanes)));
}

// A function the compiler neither inlines nor copies for its callers: a call
// it keeps where it stands.
#if defined(__clang__)
#define NEVER_INLINED __attribute__((noinline))
#else
#define NEVER_INLINED __attribute__((noinline, noclone))
#endif

// The MXCSR's bits the kernels set: the rounding control (RC) toward minus
// infinity, and every exception masked.
constexpr uint32_t MXCSR_ROUND_DOWN = 0x2000;
constexpr uint32_t MXCSR_EVERY_EXCEPTION_MASKED = 0x1f80;

// The register as it stands, and a new value for it. Each is an asm
// statement that may read and write any memory, so the compiler keeps every
// load and store, and every call, on its side of it. Arithmetic on values in
// registers alone the compiler could still move across; the kernels keep
// their arithmetic in a function of its own, called between the two.
FMA_INLINE uint32_t readMxcsr() {
    uint32_t value;
    __asm__ volatile("vstmxcsr %0" : "=m"(value) : : "memory");
    return value;
}

FMA_INLINE void writeMxcsr(uint32_t value) {
    __asm__ volatile("vldmxcsr %0" : : "m"(value) : "memory");
}

}  // namespace simd
