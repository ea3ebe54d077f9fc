// fixMul as one NEON instruction: SQDMULH, the high half of a doubled
// product, by a coefficient scaled up in advance.
//
// SQDMULH of 32-bit lanes a and b gives floor(2ab / 2^32), saturated to 32
// bits. The exact product is shifted right, so it is rounded towards minus
// infinity for a negative product as for a positive one, as fixMul's
// arithmetic shift of its 64-bit product is; it saturates only where 2ab
// reaches 2^63, that is where a and b are both -2^31.
//
// A coefficient c with |c| < 2^24 is taken as b = 128c. Then |b| <= 2^31 -
// 128, so b is never -2^31 and nothing saturates, and for every 32-bit v
//     floor(2 v 128c / 2^32) = floor(v c / 2^24) = fixMul(v, c),
// the whole value, since |v c / 2^24| < |v| <= 2^31 leaves it within 32 bits
// (fixMul keeps the low 32 bits of its shifted product, here all of it).
//
// A coefficient with 2^24 <= |c| < 2^25 is split as c = w 2^24 + r with w
// = 1 or -1 and |r| < 2^24: v c / 2^24 = w v + v r / 2^24, and w v is
// whole, so floor(v c / 2^24) = w v + floor(v r / 2^24). The product is
// then w v plus the product by r, and as the kernels sum their products in
// 32 bits modulo 2^32 anyway, adding w v to the sum modulo 2^32 gives the
// same sum bit for bit, v = -2^31 included. c = -2^24 is w = -1, r = 0.
//
// A factor in [2^24, 2^25) (the requantizer's C) is taken as 64C < 2^31
// against 2v, and a factor in (0, 2^25] (a scale factor F) as 32F <= 2^30
// against 4v: floor(2 2v 64C / 2^32) = floor(v C / 2^24), and the same for
// 4v and 32F, provided that 2v or 4v still fits 32 bits, |v| < 2^30 or
// 2^29; neither product can saturate, as |b| < 2^31 and |a| <= 2^31.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include "runtime/fixed.h"

// A coefficient c (|c| < 2^25) as the product by SQDMULH takes it: c =
// whole 2^24 + r, with doubled = 128 r the factor of SQDMULH and whole the
// multiple of v to add beside it (0, 1 or -1).
struct DoublingFactor {
    int32_t doubled;
    int32_t whole;
};

constexpr DoublingFactor doublingFactor(Fix24 c) {
    const int32_t whole = c >= FIX24_ONE ? 1 : c <= -FIX24_ONE ? -1 : 0;
    return {(c - whole * FIX24_ONE) * 128, whole};
}

// Whether c can be split so: |c| < 2^25.
constexpr bool fitsDoublingFactor(Fix24 c) { return c > -2 * FIX24_ONE && c < 2 * FIX24_ONE; }
