// date.cpp: PHPDateNow, the current local date written by the letters of PHP's date().
//
// Names are English and built in, so the text never depends on the locale. Without a format the date takes
// the form "l, F j, Y", as in "Friday, December 18, 2026". Characters that are not format letters are copied,
// and a backslash copies the character after it.
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include "telquar8.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>

#include "kernel.h"
#endif

#include "calendar.h"

namespace {

using telquar8::breakDown;
using telquar8::daysInMonth;
using telquar8::floorMod;
using telquar8::isLeap;
using telquar8::isoWeeksIn;
using telquar8::TextBuilder;

// Builds the date text in one pass. PHPDateNow reads the clock once into a Moment, then appendDate
// walks the format and hands each unescaped character to appendField, which writes from that
// Moment into the shared TextBuilder, so all fields of one text describe the same instant. The
// letters c and r go back through appendDate with fixed forms that contain neither letter, so the
// recursion stops after one level. Each platform has its own readClock and appendZoneName; the
// rest of the formatting is common to both.
const char defaultForm[] = "l, F j, Y";
// The backslash keeps the T literal; without it the zone's abbreviation would be written there.
const char isoForm[] = "Y-m-d\\TH:i:sP";
const char emailForm[] = "D, d M Y H:i:s O";

// Indexed by tm_wday, so Sunday must stay first; the D and M letters take the first three
// characters of these names.
const char dayNames[7][10] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char monthNames[12][10] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// The abbreviation is borrowed, not owned: it points at a static buffer on Windows and at the C
// library's zone name elsewhere, so a Moment should not outlive the call that filled it.
struct Moment {
  tm local;
  long long seconds;  // since the epoch
  long nanoseconds;
  long offset;               // of local time from UTC, in seconds east
  const char* abbreviation;  // the zone's short name; empty when the system has none
};

// Digits are collected lowest first and written in reverse. The width is a minimum and leaves out
// the sign: -5 with width 2 gives "-05", and a longer number is never cut.
void appendNumber(TextBuilder& out, long long value, int width) {
  char digits[24];
  int count = 0;
  // Negated as unsigned, because the lowest long long has no positive counterpart and negating it
  // directly would overflow.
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

// The sign is written apart from the digits, so an offset under an hour keeps it: -1800 gives
// -00:30. Seconds beyond whole minutes are dropped.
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

// Where the first `folder` in `path` ends, or NULL when there is none.
const char* afterFolder(const char* path, const char* folder) {
  for (; *path != '\0'; ++path) {
    size_t matched = 0;
    while (folder[matched] != '\0' && path[matched] == folder[matched]) ++matched;
    if (folder[matched] == '\0') return path + matched;
  }
  return nullptr;
}

void appendZoneName(TextBuilder& out, const Moment& when) {
  const char* zone = getenv("TZ");
  char link[PATH_MAX];
  if (zone == nullptr || *zone == '\0') {
    // Where the link cannot be read, zone stays null or empty, and the last test below takes both alike.
    const long length = telquar8::kernel::readlinkat(AT_FDCWD, "/etc/localtime", link, sizeof link - 1);
    if (length > 0) {
      link[length] = '\0';
      zone = link;
    }
  }
  if (zone != nullptr) {
    if (*zone == ':') ++zone;
    if (const char* inFolder = afterFolder(zone, "zoneinfo/")) zone = inFolder;
  }
  if (zone == nullptr || *zone == '\0') zone = *when.abbreviation != '\0' ? when.abbreviation : "UTC";
  out.append(zone);
}

#endif

void appendDate(TextBuilder& out, const char* format, const Moment& when);

// Appends the text of one format letter; false when the character is not a format letter.
[[nodiscard]] bool appendField(TextBuilder& out, char letter, const Moment& when) {
  const tm& t = when.local;
  const long long year = static_cast<long long>(t.tm_year) + 1900;
  const int isoDay = t.tm_wday == 0 ? 7 : t.tm_wday;
  // Hours 0 and 12 both become 12, and 13 becomes 1.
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
      // The tens digit is tested first so that 11, 12 and 13 get "th", while 21, 22 and 23 get
      // "st", "nd" and "rd".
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
      // tm_yday counts from 0. Friday, December 18, 2026 has tm_yday 351 and isoDay 5, so (351 - 5
      // + 11) / 7 = 51. Friday, January 1, 2027 gives 6 / 7 = 0, which means the last week of
      // 2026, week 53.
      int week = (t.tm_yday - isoDay + 11) / 7;
      if (week < 1) {
        isoYear = year - 1;
        week = isoWeeksIn(isoYear);
      } else if (week > isoWeeksIn(year)) {
        // The last days of December can belong to the next ISO year: Tuesday, December 31, 2024
        // gives 374 / 7 = 53, but 2024 has 52 weeks, so it is week 1 of 2025.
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
      // Beats count from midnight at UTC+1 whatever the local zone, hence the epoch seconds plus
      // 3600. A beat lasts 86.4 seconds: noon UTC gives 46800 * 10 / 864 = 541.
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
    // A backslash at the very end has nothing to escape, so it falls through and is copied itself.
    if (*at == '\\' && at[1] != '\0')
      out.append(*++at);
    else if (!appendField(out, *at, when))
      out.append(*at);
  }
}

#if defined(_WIN32)

[[nodiscard]] bool readClock(Moment& when) {
  static char zoneName[128];
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks = ULARGE_INTEGER{{now.dwLowDateTime, now.dwHighDateTime}}.QuadPart;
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
  when.local.tm_isdst = daylight;
  return true;
}

#else

[[nodiscard]] bool readClock(Moment& when) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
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
  // Only a null format selects the default form; an empty one appends nothing.
  appendDate(out, format != nullptr ? format : defaultForm, when);
  return out.release();
}
