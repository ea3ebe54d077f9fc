// What the compiler may call on its own, given here since the DOS program
// links no C or C++ runtime: block copies and fills for structure copies and
// zeroing, 64-bit division (the 386 divides at most 64 by 32 bits), and the
// handler for a call of a pure virtual function.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// String moves and stores in inline assembly, so that the compiler, told the
// library is not there, does not turn them back into calls of themselves:
// whole 32-bit words first, then the bytes left over. The direction flag is
// clear whenever compiled code runs.
void* memcpy(void* destination, const void* source, size_t count) {
    void* to = destination;
    size_t words = count >> 2;
    size_t bytes = count & 3;
    __asm__ volatile("rep movsl\n\tmov %[bytes], %%ecx\n\trep movsb"
                     : "+D"(to), "+S"(source), "+c"(words)
                     : [bytes] "r"(bytes)
                     : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    if (to < from) return memcpy(destination, source, count);
    for (size_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* to = destination;
    const uint32_t byte = static_cast<uint8_t>(value);
    size_t words = count >> 2;
    size_t bytes = count & 3;
    __asm__ volatile("rep stosl\n\tmov %[bytes], %%ecx\n\trep stosb"
                     : "+D"(to), "+c"(words)
                     : "a"(byte * 0x01010101u), [bytes] "r"(bytes)
                     : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Unsigned 64-bit division, one quotient bit per step. A divisor of 0 gives
// a quotient of all ones and the dividend as the remainder; the program never
// divides by 0.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool overflow = (rest >> 63) != 0;
        rest = rest << 1 | ((dividend >> bit) & 1);
        if (overflow || rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    return __udivmoddi4(dividend, divisor, nullptr);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

static uint64_t magnitude(int64_t value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Signed division truncates towards zero; the remainder takes the sign of
// the dividend.
int64_t __divdi3(int64_t dividend, int64_t divisor) {
    const uint64_t quotient = __udivmoddi4(magnitude(dividend), magnitude(divisor), nullptr);
    const bool negative = (dividend < 0) != (divisor < 0);
    return static_cast<int64_t>(negative ? uint64_t{0} - quotient : quotient);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    uint64_t rest;
    __udivmoddi4(magnitude(dividend), magnitude(divisor), &rest);
    return static_cast<int64_t>(dividend < 0 ? uint64_t{0} - rest : rest);
}

// Only reachable through a broken object; ends the program with code 1.
void __cxa_pure_virtual() {
    __asm__ volatile("mov $0x4C01, %%ax\n\tint $0x21" : : : "ax");
    __builtin_unreachable();
}

}  // extern "C"
