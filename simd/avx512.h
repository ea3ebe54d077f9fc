// The 512-bit kernels' layer over the compilers' vector extensions and
// builtins (GCC and clang), beside simd/avx2.h and simd/fma.h: eight doubles
// or sixteen 32-bit lanes to a register, the fused multiply-add rounded
// toward minus infinity by the instruction itself, and the moves between
// lanes and widths the kernels need.
//
// Every function is compiled for AVX-512F whatever the file's target; call
// them only from functions marked AVX512_FUNCTION, and those only on
// processors with AVX-512F whose system keeps the 512-bit registers (the
// kernel set chosen at start-up says so).
#pragma once

#include <cstdint>

#include "simd/avx2.h"

#define AVX512_FUNCTION __attribute__((target("avx512f")))
#define AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline

namespace simd {

typedef double F64x8 __attribute__((vector_size(64)));
typedef int I32x16 __attribute__((vector_size(64)));
typedef double F64x8Unaligned __attribute__((vector_size(64), aligned(8), may_alias));
typedef int I32x16Unaligned __attribute__((vector_size(64), aligned(4), may_alias));

AVX512_INLINE F64x8 load(const double* from) {
    return *reinterpret_cast<const F64x8Unaligned*>(from);
}

AVX512_INLINE I32x16 load16(const int32_t* from) {
    return *reinterpret_cast<const I32x16Unaligned*>(from);
}

AVX512_INLINE void store(double* to, F64x8 value) {
    *reinterpret_cast<F64x8Unaligned*>(to) = value;
}

AVX512_INLINE void store(int32_t* to, I32x16 value) {
    *reinterpret_cast<I32x16Unaligned*>(to) = value;
}

// The value as it stands in a register, any of the 32, which the compiler
// cannot see through: a value read from memory once is not read again where
// it is used a second time.
AVX512_INLINE F64x8 inRegister(F64x8 value) {
    __asm__("" : "+v"(value));
    return value;
}

// One value in every lane; the eight-lane form, like simd/fma.h's, written
// out lane by lane.
AVX512_INLINE F64x8 broadcast8(double value) {
    return F64x8{value, value, value, value, value, value, value, value};
}

AVX512_INLINE I32x16 broadcast16(int32_t value) { return I32x16{} + value; }

// The rounding an instruction of the form below carries in itself,
// whatever the MXCSR says: toward minus infinity, no exception flagged
// ({rd-sae}).
constexpr int ROUND_DOWN_NO_EXCEPTIONS = 0x01 | 0x08;

// a * b + c with one rounding, toward minus infinity: vfmadd231pd {rd-sae}
// and its kin. The instruction's own rounding, with which it takes its
// operands from registers alone; it neither reads the MXCSR's rounding
// control nor sets its flags.
AVX512_INLINE F64x8 fusedMultiplyAddDown(F64x8 a, F64x8 b, F64x8 c) {
    return __builtin_ia32_vfmaddpd512_mask(a, b, c, static_cast<unsigned char>(0xff),
                                           ROUND_DOWN_NO_EXCEPTIONS);
}

// Eight 32-bit lanes as doubles, exactly: vcvtdq2pd.
AVX512_INLINE F64x8 toDoubles(I32x8 lanes) {
#if defined(__clang__)
    return __builtin_convertvector(lanes, F64x8);
#else
    return __builtin_ia32_cvtdq2pd512_mask(lanes, F64x8{}, static_cast<unsigned char>(0xff));
#endif
}

// The low and the high eight lanes of sixteen.
AVX512_INLINE I32x8 lowLanes(I32x16 v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
}
AVX512_INLINE I32x8 highLanes(I32x16 v) {
    return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The sixteen lanes, each saturated to 16 bits, in order: vpmovsdw.
AVX512_INLINE I16x16 saturateTo16(I32x16 lanes) {
    return __builtin_ia32_pmovsdw512_mask(lanes, I16x16{}, static_cast<unsigned short>(0xffff));
}

// Of each lane, whether it is other than 0, lane n as bit n.
AVX512_INLINE unsigned nonzeroLanes(I32x16 lanes) {
    return __builtin_ia32_cmpd512_mask(lanes, I32x16{}, 4, static_cast<unsigned short>(0xffff));
}

}  // namespace simd
