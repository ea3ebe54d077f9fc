// The clock of the run and time as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "runtime/text.h"
#include "tests/support/test_host.h"

// Spells the time with snprintf and not with formatTime, so the expected values do not depend on
// the code under test.
static std::string text(TimeOfDay t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u.%02u", t.hours, t.minutes, t.seconds,
                  t.hundredths);
    return buffer;
}

// Each field appears in the text between fixed separators, so equal texts mean equal fields. This
// operator and PrintTo stand outside the unnamed namespace because GoogleTest's templates find
// them by argument-dependent lookup, in the namespace of TimeOfDay.
static bool operator==(TimeOfDay a, TimeOfDay b) { return text(a) == text(b); }
static void PrintTo(TimeOfDay t, std::ostream* out) { *out << text(t); }

namespace {

// The text formatTime writes into a buffer of '#', and whether it returned
// the position after it.
std::string formatted(TimeOfDay time, TimeFormatFlags flags, uint8_t maxLength) {
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    char* end = formatTime(time, flags, maxLength, buffer);
    EXPECT_EQ(buffer[end - buffer], '#') << "a byte was written after the text";
    return std::string(buffer, end);
}

TEST(Hundredths, CountAndRecordConvertBothWays) {
    EXPECT_EQ(toHundredths({0, 0, 0, 0}), 0u);
    // 2 minutes are 12000 hundredths, 5 seconds are 500, and 30 more make 12530.
    EXPECT_EQ(toHundredths({0, 2, 5, 30}), 12530u);
    EXPECT_EQ(toHundredths({23, 59, 59, 99}), 8639999u);
    EXPECT_EQ(toHundredths({47, 0, 0, 0}), 16920000u);  // a later time past midnight
    EXPECT_EQ(fromHundredths(12530), (TimeOfDay{0, 2, 5, 30}));
    EXPECT_EQ(fromHundredths(8639999), (TimeOfDay{23, 59, 59, 99}));
    // 372530 is one hour, 360000, plus the 12530 above. The hours are not folded at 24, as the 255
    // below shows.
    EXPECT_EQ(fromHundredths(372530), (TimeOfDay{1, 2, 5, 30}));
    EXPECT_EQ(fromHundredths(255u * 360000 + 99), (TimeOfDay{255, 0, 0, 99}));
}

TEST(TimeDifference, MidnightRuleAndBorrows) {
    const struct {
        // A later time that is smaller than the earlier one counts as the next day, so 24 hours,
        // 8640000 hundredths, are added. For 0:00:00.25 after 23:59:59.50 that is 25 + 8640000 -
        // 8639950 = 75. One hundredth too early therefore gives 23:59:59.99.
        TimeOfDay later, earlier, difference;
    } cases[] = {
        {{12, 0, 0, 0}, {12, 0, 0, 0}, {0, 0, 0, 0}},
        {{12, 2, 5, 30}, {12, 0, 0, 0}, {0, 2, 5, 30}},
        {{13, 2, 5, 30}, {12, 0, 0, 0}, {1, 2, 5, 30}},
        {{12, 0, 1, 10}, {12, 0, 0, 90}, {0, 0, 0, 20}},  // borrows from the seconds
        {{13, 0, 0, 0}, {12, 59, 59, 99}, {0, 0, 0, 1}},
        // Passing midnight.
        {{0, 0, 0, 25}, {23, 59, 59, 50}, {0, 0, 0, 75}},
        {{0, 0, 1, 0}, {23, 59, 59, 0}, {0, 0, 2, 0}},
        {{0, 0, 0, 0}, {23, 59, 59, 99}, {0, 0, 0, 1}},
        // Earlier only in the hundredths still counts as passing midnight.
        {{12, 0, 0, 10}, {12, 0, 0, 11}, {23, 59, 59, 99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(timeDifference(c.later, c.earlier)), text(c.difference))
            << text(c.later) << " - " << text(c.earlier);
    }
}

TEST(ElapsedTime, IsMeasuredFromTheRecordedStart) {
    TestHost host;
    // The start is recorded at the first reading and the elapsed time is taken at the second,
    // which lies past midnight. The count of two shows that neither call reads the clock again.
    host.clock = {{23, 59, 59, 50}, {0, 0, 0, 25}};
    recordStartTime(host);
    EXPECT_EQ(elapsedSinceStart(host), (TimeOfDay{0, 0, 0, 75}));
    EXPECT_EQ(host.count(HostCall::TimeOfDay), 2u);
}

TEST(FormatTime, TheExamples) {
    // As the results show, 0x02 alone gives all four fields, 0x04 more drops the hours, 0x30 more
    // drops seconds and hundredths, and 0x40 more drops the leading zeros.
    EXPECT_EQ(formatted({0, 3, 7, 42}, 0x06, 40), "03:07.42");
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x02, 40), "13:05:09.07");
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x42, 40), "13:5:9.7");
    EXPECT_EQ(formatted({9, 5, 0, 0}, 0x32, 40), "09:05");
    EXPECT_EQ(formatted({0, 0, 0, 0}, 0x06, 40), "00:00.00");
}

TEST(FormatTime, EachFieldLeftOutTakesItsSeparatorAlong) {
    // Four different values, so a field printed in the place of another shows.
    const TimeOfDay t{1, 2, 3, 4};
    EXPECT_EQ(formatted(t, TIME_24_HOUR | TIME_NO_HOURS | TIME_NO_MINUTES, 40), "03.04");
    // Without the seconds the hundredths follow the minutes directly and keep their own point.
    EXPECT_EQ(formatted(t, TIME_24_HOUR | TIME_NO_SECONDS, 40), "01:02.04");
    EXPECT_EQ(formatted(t, TIME_24_HOUR | TIME_NO_HOURS | TIME_NO_MINUTES | TIME_NO_SECONDS, 40),
              "04");
    EXPECT_EQ(formatted(t, TIME_24_HOUR | TIME_NO_HUNDREDTHS, 40), "01:02:03");
    EXPECT_EQ(formatted({10, 20, 30, 40}, 0x42, 40), "10:20:30.40");  // no zero to leave out
}

TEST(FormatTime, HoursOfAHundredOrMoreTakeThreeDigits) {
    EXPECT_EQ(formatted({100, 0, 0, 0}, 0x02, 40), "100:00:00.00");
    EXPECT_EQ(formatted({255, 59, 59, 99}, 0x22, 40), "255:59:59");
}

TEST(FormatTime, TooLongATextWritesNothing) {
    const TimeOfDay t{0, 0, 0, 0};
    // "00:00.00" has 8 characters. A limit of 7 gives no text at all rather than a shortened one,
    // and the returned position is then the start of the buffer. A limit of 8 is enough, so no
    // room is counted for a terminator.
    EXPECT_EQ(formatted(t, 0x06, 7), "");
    EXPECT_EQ(formatted(t, 0x06, 8), "00:00.00");
    EXPECT_EQ(formatted(t, 0x06, 25), "00:00.00");
    EXPECT_EQ(formatted(t, 0x06, 255), "00:00.00");  // cut to 25, still long enough
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x02, 10), "");
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x02, 11), "13:05:09.07");
    EXPECT_EQ(formatted(t, 0x06, 0), "");
}

TEST(FormatTime, EveryFieldLeftOutWritesNothing) {
    // 0x3E leaves out all four fields, so even a generous limit yields an empty text.
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x3E, 40), "");
    EXPECT_EQ(formatted({13, 5, 9, 7}, 0x3E, 0), "");
}

}  // namespace
