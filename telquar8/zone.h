// zone.h: the local time type in force at an instant, read from a TZif file by the library itself.
//
// Private to the library; the tests reach it through the library's object files.
#ifndef TELQUAR8_ZONE_H
#define TELQUAR8_ZONE_H

#include <stddef.h>

namespace telquar8 {

struct LocalZone {
  long offset;  // of local time from UTC, in seconds east
  bool isDst;
  bool leapSeconds;       // the file counts leap seconds, so its local clock is not UTC plus the offset
  char abbreviation[16];  // the type's short name, NUL-terminated
};

// The time type that the TZif file bytes[0, size) gives at `instant` (seconds since the epoch), as glibc's
// localtime_r gives it for that file. False when the file is malformed, has no 64-bit data, or its closing
// TZ rule holds anything this reader does not know; the caller then asks localtime_r.
bool ZoneAt(const unsigned char* bytes, size_t size, long long instant, LocalZone& zone);

// The same for /etc/localtime when TZ is unset, in an open, a read and a close. False when TZ is set, the
// file cannot be read or ZoneAt declines it, or it counts leap seconds.
bool LocalZoneAt(long long instant, LocalZone& zone);

}  // namespace telquar8

#endif
