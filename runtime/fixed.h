// Fixed-point arithmetic: the one number type of the signal path and its one
// product.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include <cstdint>

// Signed fixed-point number with 24 fraction bits: 1.0 is 2^24.
typedef int32_t Fix24;

constexpr Fix24 FIX24_ONE = 1 << 24;

// The product of two Fix24 values: the exact 64-bit product shifted right
// arithmetically by 24, so it is rounded towards minus infinity. The low 32
// bits of the shifted product are the result. Every product is rounded on its
// own; sums of products are plain 32-bit sums.
constexpr Fix24 fixMul(Fix24 a, Fix24 b) {
    return static_cast<Fix24>((static_cast<int64_t>(a) * b) >> 24);
}
