// FixedClock.h: the moment and the time zone that libtelquar8 sees, set by a test on either system, and on
// Windows its entropy source.
//
// On Linux the test executable defines clock_gettime and getpid, which the dynamic linker binds for the
// library too, and the zone is a POSIX TZ text. On Windows the library's imports of the clocks, the process
// id and GetTimeZoneInformation are pointed at the test's own, which give the moment, process and zone set
// here.
#ifndef TELQUAR8_TESTS_FIXED_CLOCK_H
#define TELQUAR8_TESTS_FIXED_CLOCK_H

#include <string>

namespace fixed_clock {

// From now on the library reads this moment, seconds since 1970 and nanoseconds (to 100 ns on Windows).
void Set(long long seconds, long nanoseconds = 0);
// The library reads the real clock again, and its zone is the one it had before the first Zone call.
void Release();
// A fixed offset east of UTC in seconds, with its abbreviation (at least three letters). The Windows
// zone reports summer time when daylight is true, with the offset already including it; the name of the
// part not in effect is another one.
void Zone(long offsetEast, const std::string& abbreviation, bool daylight = false);
#if defined(_WIN32)
// The zone cannot be read: GetTimeZoneInformation fails.
void ZoneUnreadable();
// The zone's name cannot be converted: WideCharToMultiByte leaves part of one in the buffer and fails.
void ZoneNameUnconvertible();
// What differs between runs besides the moment: the performance counter and the process id, until Release.
// The system time of a seed is the moment that Set gives.
void RunDifferences(long long counter, unsigned long processId);
// The system's entropy source, BCryptGenRandom, fails while `fails` holds. On Linux the library asks the
// kernel itself, and a filter in a child process makes getrandom fail (SystemAnswer.h).
void EntropyFails(bool fails);
#else
// The clock cannot be read: clock_gettime fails.
void ClockFails();
// The kernel's entropy pool is not yet ready (early in boot): getrandom waits for it, or with GRND_NONBLOCK
// fails with EAGAIN.
void EntropyNotReady(bool notReady);
#endif

// From now on the library reads this process id, until Release.
void Process(unsigned long id);
#if defined(_WIN32)
// From now on the library reads this performance counter, until Release.
void Counter(long long value);
#endif

}  // namespace fixed_clock

#endif
