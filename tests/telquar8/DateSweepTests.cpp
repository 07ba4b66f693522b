// DateSweepTests.cpp: PHPDateNow over every day from 1601 to 2400, every second of a day and every
// quarter-hour offset, against a calendar that this test keeps by walking from day to day.
//
// The walk knows only that 1 January 1601 was a Monday and how long each month is; it shares no arithmetic
// with the library (which takes days from the epoch apart by eras, or leaves it to the C library).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FixedClock.h"
#include "TextResult.h"
#include "telquar8.h"

namespace {

const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

struct Day {
  int year;
  int month;    // 1 to 12
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6 Saturday
  int yearDay;  // from 0
  int monthLength;
  bool leap;
};

constexpr long long kFirstDay = -134774;  // 1601-01-01, counted from 1970-01-01

// Every day from 1601-01-01 to 2400-12-31, in order.
const std::vector<Day>& Calendar() {
  static const std::vector<Day> days = [] {
    std::vector<Day> walked;
    Day at{1601, 1, 1, 1, 0, 31, false};
    while (at.year <= 2400) {
      walked.push_back(at);
      at.weekday = (at.weekday + 1) % 7;
      ++at.yearDay;
      if (++at.day > at.monthLength) {
        at.day = 1;
        if (++at.month > 12) {
          at.month = 1;
          ++at.year;
          at.yearDay = 0;
          at.leap = (at.year % 4 == 0 && at.year % 100 != 0) || at.year % 400 == 0;
        }
        const int lengths[12] = {31, at.leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        at.monthLength = lengths[at.month - 1];
      }
    }
    return walked;
  }();
  return days;
}

// The ISO week is the one of its Thursday: its year is the Thursday's, its number counts the Thursdays of
// that year up to it.
void IsoWeek(std::size_t index, int& week, int& year) {
  const Day& day = Calendar()[index];
  const int isoDay = day.weekday == 0 ? 7 : day.weekday;
  const Day& thursday = Calendar()[index + 4 - static_cast<std::size_t>(isoDay)];
  week = thursday.yearDay / 7 + 1;
  year = thursday.year;
}

std::string Suffix(int day) {
  if (day == 1 || day == 21 || day == 31) return "st";
  if (day == 2 || day == 22) return "nd";
  if (day == 3 || day == 23) return "rd";
  return "th";
}

std::string DayText(std::size_t index) {
  const Day& d = Calendar()[index];
  int week = 0;
  int isoYear = 0;
  IsoWeek(index, week, isoYear);
  char text[256];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %s %d %d %d %d %d %s %.3s %d %d%s %02d %02d %d", d.year,
                d.month, d.day, kDays[d.weekday], std::string(kDays[d.weekday], 3).c_str(),
                d.weekday == 0 ? 7 : d.weekday, d.weekday, d.yearDay, d.monthLength, d.leap ? 1 : 0,
                kMonths[d.month - 1], kMonths[d.month - 1], d.month, d.day, Suffix(d.day).c_str(),
                d.year % 100, week, isoYear);
  return text;
}

class DateSweep : public ::testing::Test {
 protected:
  void SetUp() override { fixed_clock::Zone(0, "UTC"); }
  void TearDown() override { fixed_clock::Release(); }
  static std::string At(long long seconds, const char* format, long nanoseconds = 0) {
    fixed_clock::Set(seconds, nanoseconds);
    return TakeText(PHPDateNow(format));
  }
};

// Noon of each day, so that no zone's offset could move it to another.
TEST_F(DateSweep, EveryDayFrom1601To2400) {
  const std::vector<Day>& days = Calendar();
  const char* format = "Y-m-d l D N w z t L F M n jS y W o";
  for (std::size_t index = 4; index + 4 < days.size(); ++index) {
    const long long seconds = (kFirstDay + static_cast<long long>(index)) * 86400 + 43200;
    ASSERT_EQ(At(seconds, format), DayText(index)) << "day " << index << " after 1601-01-01";
  }
}

// Both sides of each midnight of a stretch of days that holds a leap day, a century and the epoch.
TEST_F(DateSweep, MidnightsChangeTheDay) {
  const std::vector<Day>& days = Calendar();
  for (const int year : {1700, 1899, 1968, 1969, 1970, 2000, 2038, 2100, 2399}) {
    std::size_t index = 0;
    while (days[index].year != year) ++index;
    for (const std::size_t end = index + 400; index < end; ++index) {
      const long long midnight = (kFirstDay + static_cast<long long>(index)) * 86400;
      const Day& today = days[index];
      const Day& yesterday = days[index - 1];
      char expected[64];
      std::snprintf(expected, sizeof expected, "%04d-%02d-%02d 23:59:59", yesterday.year, yesterday.month,
                    yesterday.day);
      ASSERT_EQ(At(midnight - 1, "Y-m-d H:i:s"), expected);
      std::snprintf(expected, sizeof expected, "%04d-%02d-%02d 00:00:00", today.year, today.month, today.day);
      ASSERT_EQ(At(midnight, "Y-m-d H:i:s"), expected);
    }
  }
}

// Every second of one day, with its hour on both clocks and its Swatch beat (a thousandth of a day, kept
// at UTC+1), which begins at the first whole second at or after its start.
TEST_F(DateSweep, EverySecondOfADay) {
  const long long midnight = 19782LL * 86400;  // 2024-02-29
  int beat = 0;                                // caught up below: at 00:00 UTC it is beat 041 in Biel
  for (int second = 0; second < 86400; ++second) {
    const int biel = (second + 3600) % 86400;
    if (biel == 0) beat = 0;
    while (beat < 999 && biel * 10 >= (beat + 1) * 864) ++beat;
    const int hour = second / 3600;
    const int hour12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d %d %02d %d %s %s %03d", hour, second / 60 % 60,
                  second % 60, hour12, hour12, hour, hour < 12 ? "am" : "pm", hour < 12 ? "AM" : "PM", beat);
    ASSERT_EQ(At(midnight + second, "H:i:s g h G a A B"), expected) << "second " << second;
  }
}

// Each offset in quarter hours from UTC-12 to UTC+14 at one moment: the local date and time move with it,
// and the offset letters give it in each form.
TEST_F(DateSweep, EveryQuarterHourOffset) {
  const long long moment = 19782LL * 86400 + 13LL * 3600 + 5LL * 60 + 9;  // 2024-02-29 13:05:09 UTC
  for (long offset = -12L * 3600; offset <= 14L * 3600; offset += 900) {
    fixed_clock::Zone(offset, "ABC");
    const long long local = moment + offset;
    const long long day = local / 86400;  // the moment and every offset keep it positive
    const Day& date = Calendar()[static_cast<std::size_t>(day - kFirstDay)];
    const long secondOfDay = static_cast<long>(local % 86400);
    const long magnitude = offset < 0 ? -offset : offset;
    const char sign = offset < 0 ? '-' : '+';
    char expected[128];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02ld:%02ld %c%02ld%02ld %c%02ld:%02ld %ld",
                  date.year, date.month, date.day, secondOfDay / 3600, secondOfDay / 60 % 60, sign,
                  magnitude / 3600, magnitude / 60 % 60, sign, magnitude / 3600, magnitude / 60 % 60, offset);
    ASSERT_EQ(At(moment, "Y-m-d H:i O P Z"), expected) << "offset " << offset;
    const std::string zulu = offset == 0 ? std::string("Z") : std::string(expected).substr(23, 6);
    ASSERT_EQ(At(moment, "p"), zulu) << "offset " << offset;
  }
}

#if !defined(_WIN32)
// Offsets that are not whole minutes, as old zones' local mean times are: the hours and minutes the offset
// letters give are the whole ones it holds, and Z gives every second of it.
TEST_F(DateSweep, OffsetsWithSecondsKeepTheirWholeHoursAndMinutes) {
  for (long offset = -14L * 3600; offset <= 14L * 3600; ++offset) {
    fixed_clock::Zone(offset, "ABC");
    const long magnitude = offset < 0 ? -offset : offset;
    const char sign = offset < 0 ? '-' : '+';
    char expected[64];
    std::snprintf(expected, sizeof expected, "%c%02ld%02ld %c%02ld:%02ld %ld", sign, magnitude / 3600,
                  magnitude % 3600 / 60, sign, magnitude / 3600, magnitude % 3600 / 60, offset);
    ASSERT_EQ(At(1709211909, "O P Z"), expected) << "offset " << offset;
  }
}
#endif

// The fractions of a second at both ends of each millisecond and of every seventh microsecond: microseconds
// and milliseconds are cut, never rounded, and keep their zeros. (Windows' clock counts in 100 ns.)
TEST_F(DateSweep, FractionsOfASecond) {
  for (long micro = 0; micro < 1000000; micro += 7) {
    for (const long within : {0L, 900L}) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%06ld %03ld", micro, micro / 1000);
      ASSERT_EQ(At(1709211909, "u v", micro * 1000 + within), expected) << micro * 1000 + within;
    }
  }
  for (long milli = 0; milli < 1000; ++milli) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%06ld %03ld", milli * 1000, milli);
    ASSERT_EQ(At(1709211909, "u v", milli * 1000000), expected);
    std::snprintf(expected, sizeof expected, "%06ld %03ld", milli * 1000 + 999, milli);
    ASSERT_EQ(At(1709211909, "u v", milli * 1000000 + 999900), expected);
  }
}

// The seconds since 1970 at the edges: the epoch, before it, and past 32 bits.
TEST_F(DateSweep, EpochSecondsAtTheEdges) {
  for (const long long seconds :
       {0LL, 1LL, -1LL, -11644473600LL, 2147483647LL, 2147483648LL, 4102444800LL, 13569465599LL}) {
    EXPECT_EQ(At(seconds, "U"), std::to_string(seconds));
  }
  EXPECT_EQ(At(-11644473600LL, "c"), "1601-01-01T00:00:00+00:00");
  EXPECT_EQ(At(2147483648LL, "r"), "Tue, 19 Jan 2038 03:14:08 +0000");
  EXPECT_EQ(At(13569465599LL, "c"), "2399-12-31T23:59:59+00:00");
}

// A zone's own letters: its abbreviation, and its summer time where the system reports it.
TEST_F(DateSweep, ZoneLetters) {
  fixed_clock::Zone(19800, "IST");
  EXPECT_EQ(At(1709211909, "T I O"), "IST 0 +0530");
  EXPECT_EQ(At(1709211909, "c"), "2024-02-29T18:35:09+05:30");
  EXPECT_EQ(At(1709211909, "r"), "Thu, 29 Feb 2024 18:35:09 +0530");
#if defined(_WIN32)
  fixed_clock::Zone(-14400, "EDT", true);
  EXPECT_EQ(At(1720094400, "G I T e O"), "8 1 EDT EDT -0400");
  fixed_clock::Zone(0, "");
  EXPECT_EQ(At(1720094400, "e T"), "UTC +00:00");
  fixed_clock::Zone(19800, "IST");
  EXPECT_EQ(At(1720094400, "e"), "IST");
  fixed_clock::ZoneNameUnconvertible();
  EXPECT_EQ(At(1720094400, "e T"), "UTC +05:30") << "a name that cannot be converted is none, not the last";
  fixed_clock::ZoneUnreadable();
  fixed_clock::Set(1720094400);
  EXPECT_EQ(PHPDateNow("Y"), nullptr) << "a zone that cannot be read gives no date";
#endif
}

}  // namespace
