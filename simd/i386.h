// The 386's way with the decoder's products, for the C++ of the 386 kernels
// (their inner loops are assembly, layer2/ and synth/*_i386.S): IMUL with
// the chosen factor in the multiplier's place, whose significant bits set
// how soon the 386 ends it; the bits of a product fixMul keeps; string moves
// for blocks of words. On x86 IMUL and the moves are the instructions
// themselves, elsewhere the same in C++.
#pragma once

#include <cstdint>

namespace ia32 {

// The exact product of a and the multiplier m, from IMUL with m in the
// multiplier's place; elsewhere the same product in C++.
inline int64_t product(int32_t a, int32_t m) {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t low;
    uint32_t high;
    __asm__("imull %[m]" : "=a"(low), "=d"(high) : "a"(a), [m] "rm"(m) : "cc");
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
#else
    return int64_t{a} * m;
#endif
}

// fixMul's result of the product.
inline uint32_t kept(int64_t p) { return static_cast<uint32_t>(p >> 24); }

// Copies count 32-bit words from `from` to `to`, with one string move on x86.
inline void copyWords(int32_t* to, const int32_t* from, unsigned count) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
#else
    for (unsigned i = 0; i < count; ++i) to[i] = from[i];
#endif
}

}  // namespace ia32
