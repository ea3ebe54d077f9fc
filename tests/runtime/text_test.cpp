// Decimal text and the operations on NUL-terminated texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/text.h"

namespace {

// Formats into a buffer filled with '#', so a stray terminator or an extra
// byte shows, and checks that the returned position follows the last digit.
template <typename T>
std::string formatted(T value) {
    // The longest value here, the largest 64-bit one, has 20 digits, so the byte after the digits
    // still lies inside the buffer and is still '#' if nothing wrote to it.
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    char* end = formatDecimal(value, buffer);
    EXPECT_EQ(buffer[end - buffer], '#') << "a byte was written after the digits";
    return std::string(buffer, end);
}

TEST(FormatDecimal, EveryWidthWritesTheDigitsAndNothingElse) {
    // The braces fix the argument's type, so T is exactly the width under test. The values sit
    // where the digit count changes, as from 9 to 10, and at the type's maximum.
    EXPECT_EQ(formatted(uint8_t{0}), "0");
    EXPECT_EQ(formatted(uint8_t{9}), "9");
    EXPECT_EQ(formatted(uint8_t{10}), "10");
    EXPECT_EQ(formatted(uint8_t{255}), "255");

    EXPECT_EQ(formatted(uint16_t{0}), "0");
    EXPECT_EQ(formatted(uint16_t{100}), "100");
    EXPECT_EQ(formatted(uint16_t{65535}), "65535");

    EXPECT_EQ(formatted(uint32_t{0}), "0");
    EXPECT_EQ(formatted(uint32_t{1000000}), "1000000");
    EXPECT_EQ(formatted(uint32_t{4294967295u}), "4294967295");
}

// 4294967295 is the last value that fits in 32 bits and 4294967296 the first that does not. The
// powers of ten check that the zeros inside a long number are kept.
TEST(FormatDecimal, SixtyFourBitsAcrossTheThirtyTwoBitBoundary) {
    const struct {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {4294967295u, "4294967295"},
        {4294967296u, "4294967296"},
        {10000000000u, "10000000000"},
        {1234567890123456789u, "1234567890123456789"},
        {10000000000000000000u, "10000000000000000000"},
        {18446744073709551615u, "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted(c.value), c.text) << c.text;
}

TEST(Texts, LengthCountsTheBytesBeforeTheFirstNul) {
    EXPECT_EQ(textLength(""), 0u);
    EXPECT_EQ(textLength("DEMO.MP2"), 8u);
    // The literal goes on with c and d after its inner NUL, so a count of 5 would mean the scan
    // ran past it.
    EXPECT_EQ(textLength("ab\0cd"), 2u);
    EXPECT_EQ(textLength("\xDB\xB1"), 2u);  // bytes above 127 are text too
}

TEST(Texts, CopyTakesTheNulAlongAndTouchesNothingBeyond) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    copyText(buffer, "abc");
    // The explicit count of 5 carries the comparison over the NUL: three letters, the terminator
    // and the first byte that must stay '#'.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));
}

TEST(Texts, AppendingContinuesAtTheCopiedNul) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    char* end = appendText(buffer, "  FRAMES: ");
    // The text has ten characters, so the returned position is that of the NUL, and the number
    // written there replaces it.
    EXPECT_EQ(end, buffer + 10);
    EXPECT_EQ(*end, '\0');
    end = formatDecimal(uint32_t{42}, end);
    // An empty text adds no characters, so the position stays at 10 + 2 digits = 12. The last text
    // adds five more and its NUL, which makes the 18 bytes compared below.
    end = appendText(end, "");
    EXPECT_EQ(end, buffer + 12);
    copyText(end, "  \r\n$");
    EXPECT_EQ(std::string(buffer, 18), std::string("  FRAMES: 42  \r\n$\0", 18));
}

TEST(Texts, CopyBytesCopiesTheCountEvenPastANul) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // An array of single characters gets no terminator of its own. The first three bytes include
    // the NUL, so a copy that stopped there would miss the b.
    const char source[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(copyBytes(buffer, source, 3), buffer + 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b#", 4));
    EXPECT_EQ(copyBytes(buffer, source, 0), buffer);
    EXPECT_EQ(buffer[0], 'a');
}

}  // namespace
