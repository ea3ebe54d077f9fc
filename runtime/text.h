// Text and time formatting: the small text and clock library under the
// console report.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/host.h"

// Texts are bytes of code page 437 ending at their first NUL. Every operation
// works on caller-supplied positions, writes no terminator unless said, and
// cannot fail.

// Writes the decimal digits of value (no sign, no leading zeros) at out and
// returns the position after the last digit.
char* formatDecimal(uint8_t value, char* out);
char* formatDecimal(uint16_t value, char* out);
char* formatDecimal(uint32_t value, char* out);
// The summary's byte counts outgrow 32 bits on huge inputs.
char* formatDecimal(uint64_t value, char* out);

typedef uint8_t TimeFormatFlags;

constexpr TimeFormatFlags TIME_24_HOUR = 0x02;
constexpr TimeFormatFlags TIME_NO_HOURS = 0x04;
constexpr TimeFormatFlags TIME_NO_MINUTES = 0x08;
constexpr TimeFormatFlags TIME_NO_SECONDS = 0x10;
constexpr TimeFormatFlags TIME_NO_HUNDREDTHS = 0x20;
constexpr TimeFormatFlags TIME_NO_LEADING_ZERO = 0x40;

constexpr uint8_t TIME_TEXT_LIMIT = 25;

struct TimeFormatSettings {
    char timeSeparator;
    char decimalSeparator;
};

void recordStartTime(MachineServices& clock);
TimeOfDay elapsedSinceStart(MachineServices& clock);
uint32_t toHundredths(TimeOfDay time);
TimeOfDay fromHundredths(uint32_t hundredths);
TimeOfDay timeDifference(TimeOfDay later, TimeOfDay earlier);
// Writes the time text at out and returns the position after it, or out
// unchanged when the text would be longer than maxLength.
char* formatTime(TimeOfDay time, TimeFormatFlags flags, uint8_t maxLength, char* out);

size_t textLength(const char* text);
void copyText(char* destination, const char* text);
char* appendText(char* destination, const char* text);
char* copyBytes(char* destination, const char* source, size_t count);
