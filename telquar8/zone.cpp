// zone.cpp: the TZif reader behind PHPDateNow's local time.
//
// glibc's tzset reads /etc/localtime in seven system calls on every request; this reader needs three. It
// answers only where it gives what localtime_r gives, glibc's choices included: before the first transition
// the first standard-time type applies, at and after the last one the closing TZ rule, whose year is the
// instant's year in UTC. Anything else it declines, and the caller asks localtime_r.
#include "zone.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace telquar8 {
namespace {

constexpr size_t kHeaderSize = 44;
constexpr long kDay = 86400;

long long readBigEndian(const unsigned char* at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | at[i];
  return width == 4 ? static_cast<int32_t>(static_cast<uint32_t>(value)) : static_cast<long long>(value);
}

struct Header {
  char version;
  size_t utCount, stdCount, leapCount, timeCount, typeCount, charCount;

  // The data after the header, with transition times `width` bytes wide.
  size_t dataSize(size_t width) const {
    return timeCount * (width + 1) + typeCount * 6 + charCount + leapCount * (width + 4) + stdCount + utCount;
  }
};

bool readHeader(const unsigned char* bytes, size_t size, size_t at, Header& header) {
  if (size < kHeaderSize || at > size - kHeaderSize || memcmp(bytes + at, "TZif", 4) != 0) return false;
  header.version = static_cast<char>(bytes[at + 4]);
  size_t* counts[] = {&header.utCount,   &header.stdCount,  &header.leapCount,
                      &header.timeCount, &header.typeCount, &header.charCount};
  for (int i = 0; i < 6; ++i)
    *counts[i] =
        static_cast<uint32_t>(readBigEndian(bytes + at + 20 + size_t{4} * static_cast<size_t>(i), 4));
  return true;
}

long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool isLeap(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1970-01-01 to the first of `month` (1 to 12) in `year`, proleptic Gregorian.
long long daysFromCivil(long long year, int month) {
  year -= month <= 2;
  const long long era = floorDiv(year, 400);
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
}

long long yearOfDay(long long days) {
  long long year = floorDiv(days * 400, 146097) + 1970;  // at most one off
  while (daysFromCivil(year, 1) > days) --year;
  while (daysFromCivil(year + 1, 1) <= days) ++year;
  return year;
}

// The closing TZ rule: std offset [dst [offset] ,start[/time],end[/time]].
struct Change {
  char kind;  // 'M': month.week.day, 'J': day 1 to 365 without February 29, 'n': day 0 to 365
  int month, week, day;
  long time;  // local time of day of the change, in seconds; may be negative or past a day
};

struct Rule {
  char names[2][sizeof LocalZone::abbreviation];
  long offsets[2];  // seconds east, standard then daylight saving time
  bool hasDst;
  Change start, end;
};

bool number(const char*& at, long largest, long& value) {
  if (*at < '0' || *at > '9') return false;
  value = 0;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + (*at++ - '0');
    if (value > largest) return false;
  }
  return true;
}

// hh[:mm[:ss]], in seconds.
bool clockTime(const char*& at, long largestHour, long& seconds) {
  long hours, minutes = 0, rest = 0;
  if (!number(at, largestHour, hours)) return false;
  if (*at == ':' && !number(++at, 59, minutes)) return false;
  if (*at == ':' && !number(++at, 59, rest)) return false;
  seconds = hours * 3600 + minutes * 60 + rest;
  return true;
}

// [+-]hh[:mm[:ss]] west of UTC, as seconds east.
bool offset(const char*& at, long& east) {
  const bool west = *at != '-';
  if (*at == '+' || *at == '-') ++at;
  if (!clockTime(at, 24, east)) return false;
  if (west) east = -east;
  return true;
}

bool name(const char*& at, char (&out)[sizeof LocalZone::abbreviation]) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const char* start = at;
  const char* stop = at;
  while (isAlpha(*stop)) ++stop;
  if (stop - start < 3) {
    if (*at != '<') return false;
    start = stop = at + 1;
    while (isAlpha(*stop) || (*stop >= '0' && *stop <= '9') || *stop == '+' || *stop == '-') ++stop;
    if (*stop != '>' || stop - start < 3) return false;
    at = stop + 1;
  } else {
    at = stop;
  }
  const auto length = static_cast<size_t>(stop - start);
  if (length >= sizeof out) return false;
  memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

bool change(const char*& at, Change& rule) {
  long month = 0, week = 0, day = 0;
  if (*at == 'M') {
    rule.kind = 'M';
    if (!number(++at, 12, month) || month < 1 || *at++ != '.' || !number(at, 5, week) || week < 1 ||
        *at++ != '.' || !number(at, 6, day)) {
      return false;
    }
  } else if (*at == 'J') {
    rule.kind = 'J';
    if (!number(++at, 365, day) || day < 1) return false;
  } else {
    rule.kind = 'n';
    if (!number(at, 365, day)) return false;
  }
  rule.month = static_cast<int>(month);
  rule.week = static_cast<int>(week);
  rule.day = static_cast<int>(day);
  rule.time = 2L * 3600;
  if (*at != '/') return true;
  const bool negative = *++at == '-';
  if (!clockTime(at += negative, 167, rule.time)) return false;
  if (negative) rule.time = -rule.time;
  return true;
}

bool parseRule(const char* at, Rule& rule) {
  if (!name(at, rule.names[0]) || !offset(at, rule.offsets[0])) return false;
  rule.hasDst = *at != '\0';
  if (!rule.hasDst) return true;
  if (!name(at, rule.names[1])) return false;
  rule.offsets[1] = rule.offsets[0] + 3600;
  if ((*at == '+' || *at == '-' || (*at >= '0' && *at <= '9')) && !offset(at, rule.offsets[1])) return false;
  return *at++ == ',' && change(at, rule.start) && *at++ == ',' && change(at, rule.end) && *at == '\0';
}

// The instant of a change in `year`, made at local time with `east` offset. As in glibc, the days of a year
// up to 1970 count from 1970-01-01.
long long changeInstant(const Change& rule, long long year, long east) {
  const long long january = daysFromCivil(year, 1);
  long long day = rule.day;  // of the year, from 0
  if (rule.kind == 'J') {
    day += -1 + (rule.day >= 60 && isLeap(year));
  } else if (rule.kind == 'M') {
    const long long first = daysFromCivil(year, rule.month);
    const long long length = daysFromCivil(year + (rule.month == 12), rule.month % 12 + 1) - first;
    long long date = ((rule.day - (first + 4)) % 7 + 7) % 7 + 7LL * (rule.week - 1);  // 1970-01-01: Thursday
    while (date >= length) date -= 7;
    day = first - january + date;
  }
  return ((year > 1970 ? january : 0) + day) * kDay - east + rule.time;
}

bool ruleAt(const Rule& rule, long long instant, LocalZone& zone) {
  bool dst = false;
  if (rule.hasDst) {
    const long long year = yearOfDay(floorDiv(instant, kDay));
    const long long start = changeInstant(rule.start, year, rule.offsets[0]);
    const long long end = changeInstant(rule.end, year, rule.offsets[1]);
    dst = start > end ? instant < end || instant >= start : instant >= start && instant < end;
  }
  zone.offset = rule.offsets[dst];
  zone.isDst = dst;
  memcpy(zone.abbreviation, rule.names[dst], sizeof zone.abbreviation);
  return true;
}

}  // namespace

bool ZoneAt(const unsigned char* bytes, size_t size, long long instant, LocalZone& zone) {
  Header header;
  if (!readHeader(bytes, size, 0, header) || header.version < '2') return false;
  // The counts are 32-bit, so these sums cannot overflow.
  const size_t second = kHeaderSize + header.dataSize(4);
  if (!readHeader(bytes, size, second, header)) return false;
  const size_t footerAt = second + kHeaderSize + header.dataSize(8);  // "\n" TZ rule "\n"
  if (footerAt + 2 > size || bytes[footerAt] != '\n' || bytes[size - 1] != '\n' || header.typeCount == 0 ||
      header.charCount == 0) {
    return false;
  }
  const unsigned char* times = bytes + second + kHeaderSize;
  const unsigned char* indexes = times + 8 * header.timeCount;
  const unsigned char* types = indexes + header.timeCount;
  const char* names = reinterpret_cast<const char*>(types + 6 * header.typeCount);
  if (memchr(names, '\0', header.charCount) == nullptr) return false;
  for (size_t i = 0; i < header.typeCount; ++i) {
    if (types[6 * i + 4] > 1 || types[6 * i + 5] >= header.charCount) return false;
  }
  for (size_t i = 0; i < header.timeCount; ++i) {
    if (indexes[i] >= header.typeCount) return false;
    if (i > 0 && readBigEndian(times + 8 * i, 8) <= readBigEndian(times + 8 * (i - 1), 8)) return false;
  }
  zone.leapSeconds = header.leapCount > 0;

  size_t type = 0;
  if (header.timeCount == 0 || instant < readBigEndian(times, 8)) {
    while (type < header.typeCount && types[6 * type + 4] != 0) ++type;
    if (type == header.typeCount) type = 0;
  } else if (instant >= readBigEndian(times + 8 * (header.timeCount - 1), 8)) {
    const size_t footerSize = size - footerAt - 2;
    if (footerSize > 0) {
      char text[128];
      Rule rule;
      if (footerSize >= sizeof text || memchr(bytes + footerAt + 1, '\n', footerSize) != nullptr)
        return false;
      memcpy(text, bytes + footerAt + 1, footerSize);
      text[footerSize] = '\0';
      return parseRule(text, rule) && ruleAt(rule, instant, zone);
    }
    type = indexes[header.timeCount - 1];
  } else {
    size_t low = 0, high = header.timeCount - 1;  // times[low] <= instant < times[high]
    while (high - low > 1) {
      const size_t middle = low + (high - low) / 2;
      if (instant < readBigEndian(times + 8 * middle, 8))
        high = middle;
      else
        low = middle;
    }
    type = indexes[low];
  }
  const unsigned char* info = types + 6 * type;
  const char* abbreviation = names + info[5];
  const size_t length = strnlen(abbreviation, header.charCount - info[5]);
  if (length >= sizeof zone.abbreviation || abbreviation[length] != '\0') return false;
  zone.offset = static_cast<long>(readBigEndian(info, 4));
  zone.isDst = info[4] != 0;
  memcpy(zone.abbreviation, abbreviation, length + 1);
  return true;
}

bool LocalZoneAt(long long instant, LocalZone& zone) {
  if (getenv("TZ") != nullptr) return false;
  const int file = open("/etc/localtime", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // Every zone of the tz database fits the first buffer; a larger file moves to the heap.
  unsigned char first[16384];
  unsigned char* bytes = first;
  size_t capacity = sizeof first;
  size_t size = 0;
  bool read = false;
  for (;;) {
    const ssize_t got = ::read(file, bytes + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    size += static_cast<size_t>(got);
    if (size < capacity) {  // a regular file gives all it has
      read = true;
      break;
    }
    unsigned char* larger =
        capacity < (size_t{1} << 24) ? static_cast<unsigned char*>(malloc(2 * capacity)) : nullptr;
    if (larger == nullptr) break;
    memcpy(larger, bytes, size);
    if (bytes != first) free(bytes);
    bytes = larger;
    capacity *= 2;
  }
  close(file);
  const bool found = read && ZoneAt(bytes, size, instant, zone) && !zone.leapSeconds;
  if (bytes != first) free(bytes);
  return found;
}

}  // namespace telquar8
