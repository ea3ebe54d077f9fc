// The clock of the run (start time and elapsed time, with the midnight rule)
// and time of day as text.
#include "runtime/text.h"

namespace {

constexpr uint32_t HUNDREDTHS_PER_HOUR = 100 * 3600;
constexpr uint32_t HUNDREDTHS_PER_MINUTE = 6000;
constexpr uint32_t HUNDREDTHS_PER_SECOND = 100;

// The conventions of time text; formatTime reads them through settingsInUse.
const TimeFormatSettings TIME_FORMAT_SETTINGS = {':', '.'};
const TimeFormatSettings* const settingsInUse = &TIME_FORMAT_SETTINGS;

TimeOfDay startTime;

bool isBefore(TimeOfDay a, TimeOfDay b) {
    if (a.hours != b.hours) return a.hours < b.hours;
    if (a.minutes != b.minutes) return a.minutes < b.minutes;
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    return a.hundredths < b.hundredths;
}

// One field of the time text: two digits at least unless leading zeros are
// left out; hours of 100 or more take three.
char* writeField(uint8_t value, TimeFormatFlags flags, char* out) {
    if (value < 10 && (flags & TIME_NO_LEADING_ZERO) == 0) *out++ = '0';
    return formatDecimal(value, out);
}

}  // namespace

void recordStartTime(MachineServices& clock) { startTime = clock.timeOfDay(); }

TimeOfDay elapsedSinceStart(MachineServices& clock) {
    return timeDifference(clock.timeOfDay(), startTime);
}

uint32_t toHundredths(TimeOfDay time) {
    const uint32_t seconds =
        uint32_t{time.hours} * 3600 + uint32_t{time.minutes} * 60 + time.seconds;
    return seconds * 100 + time.hundredths;
}

TimeOfDay fromHundredths(uint32_t hundredths) {
    TimeOfDay time;
    time.hours = static_cast<uint8_t>(hundredths / HUNDREDTHS_PER_HOUR);
    time.minutes = static_cast<uint8_t>(hundredths / HUNDREDTHS_PER_MINUTE % 60);
    time.seconds = static_cast<uint8_t>(hundredths / HUNDREDTHS_PER_SECOND % 60);
    time.hundredths = static_cast<uint8_t>(hundredths % 100);
    return time;
}

// A later time that reads earlier than the start lies past midnight.
TimeOfDay timeDifference(TimeOfDay later, TimeOfDay earlier) {
    if (isBefore(later, earlier)) later.hours = static_cast<uint8_t>(later.hours + 24);
    return fromHundredths(toHundredths(later) - toHundredths(earlier));
}

char* formatTime(TimeOfDay time, TimeFormatFlags flags, uint8_t maxLength, char* out) {
    if (maxLength > TIME_TEXT_LIMIT) maxLength = TIME_TEXT_LIMIT;
    // Three digits of hours, two of each other field, three separators.
    char work[16];
    char* end = work;
    if ((flags & TIME_NO_HOURS) == 0) end = writeField(time.hours, flags, end);
    if ((flags & TIME_NO_MINUTES) == 0) {
        if (end != work) *end++ = settingsInUse->timeSeparator;
        end = writeField(time.minutes, flags, end);
    }
    if ((flags & TIME_NO_SECONDS) == 0) {
        if (end != work) *end++ = settingsInUse->timeSeparator;
        end = writeField(time.seconds, flags, end);
    }
    if ((flags & TIME_NO_HUNDREDTHS) == 0) {
        if (end != work) *end++ = settingsInUse->decimalSeparator;
        end = writeField(time.hundredths, flags, end);
    }
    const size_t length = static_cast<size_t>(end - work);
    if (length > maxLength) return out;
    return copyBytes(out, work, length);
}
