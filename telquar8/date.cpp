// date.cpp: PHPDateNow, the current local date written by the letters of PHP's date().
//
// Names are English and built in, so the text never depends on the locale. Without a format the date takes
// the form "l, F j, Y", as in "Friday, December 18, 2026". Characters that are not format letters are copied,
// and a backslash copies the character after it.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "telquar8.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include "zone.h"
#endif

namespace {

using telquar8::TextBuilder;

const char defaultForm[] = "l, F j, Y";
const char isoForm[] = "Y-m-d\\TH:i:sP";
const char emailForm[] = "D, d M Y H:i:s O";

const char dayNames[7][10] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char monthNames[12][10] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

struct Moment {
  tm local;
  long long seconds;  // since the epoch
  long nanoseconds;
  long offset;               // of local time from UTC, in seconds east
  const char* abbreviation;  // the zone's short name; empty when the system has none
#if !defined(_WIN32)
  telquar8::LocalZone zone;  // read from /etc/localtime, when that serves
#endif
};

long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

bool isLeap(long long year) {
  return floorMod(year, 4) == 0 && (floorMod(year, 100) != 0 || floorMod(year, 400) == 0);
}

int daysInMonth(long long year, int month) {
  static const signed char days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && isLeap(year) ? 29 : days[month];
}

int isoWeeksIn(long long year) {
  const auto weekdayOfLastDay = [](long long y) {
    return floorMod(y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400), 7);
  };
  return weekdayOfLastDay(year) == 4 || weekdayOfLastDay(year - 1) == 3 ? 53 : 52;
}

void appendNumber(TextBuilder& out, long long value, int width) {
  char digits[24];
  int count = 0;
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.append('-');
  for (int pad = count; pad < width; ++pad) out.append('0');
  while (count > 0) out.append(digits[--count]);
}

void appendOffset(TextBuilder& out, long seconds, bool colon) {
  out.append(seconds < 0 ? '-' : '+');
  const long magnitude = seconds < 0 ? -seconds : seconds;
  appendNumber(out, magnitude / 3600, 2);
  if (colon) out.append(':');
  appendNumber(out, magnitude / 60 % 60, 2);
}

#if defined(_WIN32)

// Windows names its zones in words ("W. Europe Standard Time"), with no zoneinfo identifier to give.
void appendZoneName(TextBuilder& out, const Moment& when) {
  out.append(*when.abbreviation != '\0' ? when.abbreviation : "UTC");
}

#else

void appendZoneName(TextBuilder& out, const Moment& when) {
  const char* zone = getenv("TZ");
  char link[PATH_MAX];
  if (zone == nullptr || *zone == '\0') {
    const ssize_t length = readlink("/etc/localtime", link, sizeof link - 1);
    zone = nullptr;
    if (length > 0) {
      link[length] = '\0';
      zone = link;
    }
  }
  if (zone != nullptr) {
    if (*zone == ':') ++zone;
    if (const char* inFolder = strstr(zone, "zoneinfo/")) zone = inFolder + strlen("zoneinfo/");
  }
  if (zone == nullptr || *zone == '\0') zone = *when.abbreviation != '\0' ? when.abbreviation : "UTC";
  out.append(zone);
}

#endif

void appendDate(TextBuilder& out, const char* format, const Moment& when);

// Appends the text of one format letter; false when the character is not a format letter.
bool appendField(TextBuilder& out, char letter, const Moment& when) {
  const tm& t = when.local;
  const long long year = static_cast<long long>(t.tm_year) + 1900;
  const int isoDay = t.tm_wday == 0 ? 7 : t.tm_wday;
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  switch (letter) {
    case 'd':
      appendNumber(out, t.tm_mday, 2);
      break;
    case 'D':
      out.append(dayNames[t.tm_wday], 3);
      break;
    case 'j':
      appendNumber(out, t.tm_mday, 1);
      break;
    case 'l':
      out.append(dayNames[t.tm_wday]);
      break;
    case 'N':
      appendNumber(out, isoDay, 1);
      break;
    case 'S': {
      const int day = t.tm_mday;
      const int last = day % 10;
      out.append(day / 10 == 1 || last == 0 || last > 3 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : "rd");
      break;
    }
    case 'w':
      appendNumber(out, t.tm_wday, 1);
      break;
    case 'z':
      appendNumber(out, t.tm_yday, 1);
      break;
    case 'W':
    case 'o': {
      long long isoYear = year;
      int week = (t.tm_yday - isoDay + 11) / 7;
      if (week < 1) {
        isoYear = year - 1;
        week = isoWeeksIn(isoYear);
      } else if (week > isoWeeksIn(year)) {
        isoYear = year + 1;
        week = 1;
      }
      if (letter == 'W')
        appendNumber(out, week, 2);
      else
        appendNumber(out, isoYear, 1);
      break;
    }
    case 'F':
      out.append(monthNames[t.tm_mon]);
      break;
    case 'm':
      appendNumber(out, t.tm_mon + 1, 2);
      break;
    case 'M':
      out.append(monthNames[t.tm_mon], 3);
      break;
    case 'n':
      appendNumber(out, t.tm_mon + 1, 1);
      break;
    case 't':
      appendNumber(out, daysInMonth(year, t.tm_mon), 1);
      break;
    case 'L':
      out.append(isLeap(year) ? '1' : '0');
      break;
    case 'Y':
      appendNumber(out, year, 4);
      break;
    case 'y':
      appendNumber(out, floorMod(year, 100), 2);
      break;
    case 'a':
      out.append(t.tm_hour < 12 ? "am" : "pm");
      break;
    case 'A':
      out.append(t.tm_hour < 12 ? "AM" : "PM");
      break;
    case 'B':
      appendNumber(out, floorMod(when.seconds + 3600, 86400) * 10 / 864, 3);
      break;
    case 'g':
      appendNumber(out, hour12, 1);
      break;
    case 'G':
      appendNumber(out, t.tm_hour, 1);
      break;
    case 'h':
      appendNumber(out, hour12, 2);
      break;
    case 'H':
      appendNumber(out, t.tm_hour, 2);
      break;
    case 'i':
      appendNumber(out, t.tm_min, 2);
      break;
    case 's':
      appendNumber(out, t.tm_sec, 2);
      break;
    case 'u':
      appendNumber(out, when.nanoseconds / 1000, 6);
      break;
    case 'v':
      appendNumber(out, when.nanoseconds / 1000000, 3);
      break;
    case 'e':
      appendZoneName(out, when);
      break;
    case 'I':
      out.append(t.tm_isdst > 0 ? '1' : '0');
      break;
    case 'O':
      appendOffset(out, when.offset, false);
      break;
    case 'P':
      appendOffset(out, when.offset, true);
      break;
    case 'p':
      if (when.offset == 0)
        out.append('Z');
      else
        appendOffset(out, when.offset, true);
      break;
    case 'T':
      if (*when.abbreviation != '\0')
        out.append(when.abbreviation);
      else
        appendOffset(out, when.offset, true);
      break;
    case 'Z':
      appendNumber(out, when.offset, 1);
      break;
    case 'c':
      appendDate(out, isoForm, when);
      break;
    case 'r':
      appendDate(out, emailForm, when);
      break;
    case 'U':
      appendNumber(out, when.seconds, 1);
      break;
    default:
      return false;
  }
  return true;
}

void appendDate(TextBuilder& out, const char* format, const Moment& when) {
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at == '\\' && at[1] != '\0')
      out.append(*++at);
    else if (!appendField(out, *at, when))
      out.append(*at);
  }
}

// The civil date of a day counted from 1970-01-01, in the proleptic Gregorian calendar.
void civilFromDays(long long days, long long& year, int& month, int& day) {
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

// The fields of when.local other than tm_isdst, from local seconds since the epoch.
void breakDown(long long local, tm& t) {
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

#if defined(_WIN32)

bool readClock(Moment& when) {
  static char zoneName[128];
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  when.seconds = static_cast<long long>(ticks / 10000000u) - 11644473600LL;  // from 1601 to 1970
  when.nanoseconds = static_cast<long>(ticks % 10000000u) * 100;

  TIME_ZONE_INFORMATION zone;
  const DWORD inEffect = GetTimeZoneInformation(&zone);
  if (inEffect == TIME_ZONE_ID_INVALID) return false;
  const bool daylight = inEffect == TIME_ZONE_ID_DAYLIGHT;
  when.offset = -60L * (zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias));
  if (WideCharToMultiByte(CP_ACP, 0, daylight ? zone.DaylightName : zone.StandardName, -1, zoneName,
                          sizeof zoneName, nullptr, nullptr) == 0) {
    zoneName[0] = '\0';
  }
  when.abbreviation = zoneName;
  breakDown(when.seconds + when.offset, when.local);
  when.local.tm_isdst = daylight ? 1 : 0;
  return true;
}

#else

bool readClock(Moment& when) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  if (telquar8::LocalZoneAt(now.tv_sec, when.zone)) {
    when.seconds = static_cast<long long>(now.tv_sec);
    when.nanoseconds = now.tv_nsec;
    when.offset = when.zone.offset;
    when.abbreviation = when.zone.abbreviation;
    breakDown(when.seconds + when.offset, when.local);
    when.local.tm_isdst = when.zone.isDst ? 1 : 0;
    return true;
  }
  // localtime_r need not look at TZ again; tzset makes a changed TZ count.
  tzset();
  const time_t seconds = now.tv_sec;
  if (localtime_r(&seconds, &when.local) == nullptr) return false;
  when.seconds = static_cast<long long>(now.tv_sec);
  when.nanoseconds = now.tv_nsec;
  when.offset = when.local.tm_gmtoff;
  when.abbreviation = when.local.tm_zone != nullptr ? when.local.tm_zone : "";
  return true;
}

#endif

}  // namespace

char* PHPDateNow(const char* format) {
  Moment when{};
  if (!readClock(when)) return nullptr;
  TextBuilder out;
  appendDate(out, format != nullptr ? format : defaultForm, when);
  return out.release();
}
