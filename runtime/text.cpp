// Unsigned numbers as decimal text, and the four operations on NUL-terminated
// texts.
#include "runtime/text.h"

// The digits come out least significant first; they are kept here and then
// written the other way round. 20 digits hold 2^64 - 1.
namespace {

struct ReversedDigits {
    char digits[20];
    unsigned count;
};

char* writeReversed(const ReversedDigits& reversed, char* out) {
    for (unsigned i = reversed.count; i > 0; --i) *out++ = reversed.digits[i - 1];
    return out;
}

char digitCharacter(unsigned digit) { return static_cast<char>('0' + digit); }

}  // namespace

char* formatDecimal(uint8_t value, char* out) {
    ReversedDigits reversed{{}, 0};
    do {
        reversed.digits[reversed.count++] = digitCharacter(static_cast<uint8_t>(value % 10));
        value = static_cast<uint8_t>(value / 10);
    } while (value != 0);
    return writeReversed(reversed, out);
}

char* formatDecimal(uint16_t value, char* out) {
    ReversedDigits reversed{{}, 0};
    do {
        reversed.digits[reversed.count++] = digitCharacter(static_cast<uint16_t>(value % 10));
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    return writeReversed(reversed, out);
}

char* formatDecimal(uint32_t value, char* out) {
    ReversedDigits reversed{{}, 0};
    do {
        reversed.digits[reversed.count++] = digitCharacter(value % 10);
        value /= 10;
    } while (value != 0);
    return writeReversed(reversed, out);
}

// Divides by 10 without a 64-bit division, which a 16-bit DOS build has no
// instruction for: long division over four 16-bit digits, so every step
// divides a value below 10 x 65,536 by 10 in 32 bits. Returns the remainder.
static unsigned divideByTen(uint64_t& value) {
    uint64_t quotient = 0;
    uint32_t remainder = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        const uint32_t part = remainder << 16 | static_cast<uint32_t>(value >> shift & 0xFFFF);
        quotient = quotient << 16 | part / 10;
        remainder = part % 10;
    }
    value = quotient;
    return remainder;
}

char* formatDecimal(uint64_t value, char* out) {
    if (value >> 32 == 0) return formatDecimal(static_cast<uint32_t>(value), out);
    ReversedDigits reversed{{}, 0};
    do {
        reversed.digits[reversed.count++] = digitCharacter(divideByTen(value));
    } while (value != 0);
    return writeReversed(reversed, out);
}

size_t textLength(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

void copyText(char* destination, const char* text) {
    copyBytes(destination, text, textLength(text) + 1);
}

char* appendText(char* destination, const char* text) {
    const size_t length = textLength(text);
    copyBytes(destination, text, length + 1);
    return destination + length;
}

char* copyBytes(char* destination, const char* source, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[i] = source[i];
    return destination + count;
}
