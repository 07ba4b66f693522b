// calendar.h: the arithmetic of the proleptic Gregorian calendar that the date letters need, in one place.
#ifndef TELQUAR8_CALENDAR_H
#define TELQUAR8_CALENDAR_H

#include <time.h>

namespace telquar8 {

inline long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
inline long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

inline bool isLeap(long long year) {
  return floorMod(year, 4) == 0 && (floorMod(year, 100) != 0 || floorMod(year, 400) == 0);
}

// month counts from 0 (January), as in struct tm.
inline int daysInMonth(long long year, int month) {
  static const signed char days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && isLeap(year) ? 29 : days[month];
}

// 53 when the year's first or last day is a Thursday (the last day of a leap year a Friday), else 52.
inline int isoWeeksIn(long long year) {
  const auto weekdayOfLastDay = [](long long y) {
    return floorMod(y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400), 7);
  };
  return weekdayOfLastDay(year) == 4 || weekdayOfLastDay(year - 1) == 3 ? 53 : 52;
}

// The civil date of a day counted from 1970-01-01; month from 1 to 12.
inline void civilFromDays(long long days, long long& year, int& month, int& day) {
  days += 719468;
  const long long era = floorDiv(days, 146097);
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

// The fields of t other than tm_isdst, from local seconds since the epoch. Windows gives the zone's offset
// but no broken-down local time of the instant the library read, so the library breaks it down itself.
inline void breakDown(long long local, tm& t) {
  const long long days = floorDiv(local, 86400);
  const long long secondOfDay = local - days * 86400;
  long long year;
  int month, day;
  civilFromDays(days, year, month, day);
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = static_cast<int>(secondOfDay / 3600);
  t.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  t.tm_sec = static_cast<int>(secondOfDay % 60);
  t.tm_wday = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  t.tm_yday = day - 1;
  for (int before = 0; before < month - 1; ++before) t.tm_yday += daysInMonth(year, before);
}

}  // namespace telquar8

#endif
