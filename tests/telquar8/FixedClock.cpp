// FixedClock.cpp: the moment and zone of FixedClock.h, by interposition on Linux and by the library's
// import table on Windows, and on Windows the entropy source too.
#include "FixedClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {
bool clockIsSet;
long long setSeconds;
long setNanoseconds;
}  // namespace

#if defined(_WIN32)

namespace {

bool entropyFails;
bool zoneIsSet;
TIME_ZONE_INFORMATION setZone;
bool setDaylight;
bool zoneUnreadable;
bool zoneNameUnconvertible;
bool differencesSet;
long long setCounter;
DWORD setProcessId;

void SetMoment(FILETIME* now) {
  const unsigned long long ticks =
      static_cast<unsigned long long>(setSeconds + 11644473600LL) * 10000000u + setNanoseconds / 100;
  now->dwLowDateTime = static_cast<DWORD>(ticks);
  now->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void WINAPI FixedPreciseTime(FILETIME* now) {
  if (clockIsSet)
    SetMoment(now);
  else
    GetSystemTimePreciseAsFileTime(now);
}

void WINAPI FixedSystemTime(FILETIME* now) {
  if (clockIsSet)
    SetMoment(now);
  else
    GetSystemTimeAsFileTime(now);
}

BOOL WINAPI FixedCounter(LARGE_INTEGER* counter) {
  if (!differencesSet) return QueryPerformanceCounter(counter);
  counter->QuadPart = setCounter;
  return TRUE;
}

DWORD WINAPI FixedProcessId() { return differencesSet ? setProcessId : GetCurrentProcessId(); }

// The system's conversion, held to the lengths that Windows documents: a count of characters, or -1 for a
// NUL-terminated text. Windows and Wine take any other negative length as -1 too, so only this refusal shows
// a library that passes one.
int WINAPI FailingOrSystemConversion(UINT codePage, DWORD flags, const WCHAR* wide, int wideLength,
                                     char* text, int size, const char* substitute, BOOL* substituted) {
  if (wideLength == 0 || wideLength < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!zoneNameUnconvertible)
    return WideCharToMultiByte(codePage, flags, wide, wideLength, text, size, substitute, substituted);
  if (text != nullptr && size > 0) text[0] = '?';  // a part of a name, as a conversion cut short leaves it
  SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return 0;
}

DWORD WINAPI FixedZoneInformation(TIME_ZONE_INFORMATION* zone) {
  if (zoneUnreadable) return TIME_ZONE_ID_INVALID;
  if (!zoneIsSet) return GetTimeZoneInformation(zone);
  *zone = setZone;
  return setDaylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

// Points the library's import of `name` at `replacement`.
bool PatchImport(const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA("telquar8.dll"));
  if (base == nullptr) return false;
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
       ++module) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (module->OriginalFirstThunk != 0 ? module->OriginalFirstThunk : module->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

LONG WINAPI FailingOrSystemRandom(void* algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
  using Generator = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
  static const auto system = reinterpret_cast<Generator>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("bcrypt.dll"), "BCryptGenRandom")));
  if (entropyFails) return static_cast<LONG>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  return system(algorithm, buffer, size, flags);
}

void Hook() {
  static const bool hooked =
      PatchImport("GetSystemTimePreciseAsFileTime", reinterpret_cast<void*>(&FixedPreciseTime)) &&
      PatchImport("GetTimeZoneInformation", reinterpret_cast<void*>(&FixedZoneInformation)) &&
      PatchImport("BCryptGenRandom", reinterpret_cast<void*>(&FailingOrSystemRandom)) &&
      PatchImport("GetSystemTimeAsFileTime", reinterpret_cast<void*>(&FixedSystemTime)) &&
      PatchImport("QueryPerformanceCounter", reinterpret_cast<void*>(&FixedCounter)) &&
      PatchImport("GetCurrentProcessId", reinterpret_cast<void*>(&FixedProcessId)) &&
      PatchImport("WideCharToMultiByte", reinterpret_cast<void*>(&FailingOrSystemConversion));
  ASSERT_TRUE(hooked) << "the library's clock, zone, entropy, counter, process id and conversion imports "
                         "were not found";
}

}  // namespace

namespace fixed_clock {

void Set(long long seconds, long nanoseconds) {
  Hook();
  setSeconds = seconds;
  setNanoseconds = nanoseconds;
  clockIsSet = true;
}

void Release() {
  clockIsSet = false;
  zoneIsSet = false;
  zoneUnreadable = false;
  zoneNameUnconvertible = false;
  differencesSet = false;
}

void ZoneUnreadable() {
  Hook();
  zoneUnreadable = true;
}

void ZoneNameUnconvertible() {
  Hook();
  zoneNameUnconvertible = true;
}

void RunDifferences(long long counter, unsigned long processId) {
  Hook();
  setCounter = counter;
  setProcessId = processId;
  differencesSet = true;
}

void EntropyFails(bool fails) {
  Hook();
  entropyFails = fails;
}

void Zone(long offsetEast, const std::string& abbreviation, bool daylight) {
  Hook();
  // The offset in effect split as Windows splits it: the zone's bias and the standard or daylight part.
  setZone = TIME_ZONE_INFORMATION{};
  setZone.StandardBias = -30;
  setZone.DaylightBias = -60;
  setZone.Bias = -offsetEast / 60 - (daylight ? setZone.DaylightBias : setZone.StandardBias);
  WCHAR* inEffect = daylight ? setZone.DaylightName : setZone.StandardName;
  WCHAR* other = daylight ? setZone.StandardName : setZone.DaylightName;
  for (size_t i = 0; i < abbreviation.size() && i < 31; ++i)
    inEffect[i] = static_cast<WCHAR>(abbreviation[i]);
  const char otherName[] = "Other Time";
  for (size_t i = 0; i + 1 < sizeof otherName; ++i) other[i] = static_cast<WCHAR>(otherName[i]);
  setDaylight = daylight;
  zoneIsSet = true;
}

}  // namespace fixed_clock

#else

namespace {
bool clockFails;
}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  if (clockFails && clock == CLOCK_REALTIME) {
    errno = EINVAL;
    return -1;
  }
  if (clockIsSet && clock == CLOCK_REALTIME) {
    now->tv_sec = static_cast<time_t>(setSeconds);
    now->tv_nsec = setNanoseconds;
    return 0;
  }
  return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
}

namespace {
bool zoneIsSet;
bool hadTz;
std::string oldTz;
}  // namespace

namespace fixed_clock {

void Set(long long seconds, long nanoseconds) {
  setSeconds = seconds;
  setNanoseconds = nanoseconds;
  clockIsSet = true;
}

void ClockFails() { clockFails = true; }

void Release() {
  clockIsSet = false;
  clockFails = false;
  if (zoneIsSet) {
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    zoneIsSet = false;
  }
}

// POSIX counts a TZ offset west of UTC: "XYZ-5:30" is 5 h 30 min east. The daylight flag is Windows' alone.
void Zone(long offsetEast, const std::string& abbreviation, bool) {
  if (!zoneIsSet) {
    const char* tz = std::getenv("TZ");
    hadTz = tz != nullptr;
    if (hadTz) oldTz = tz;
    zoneIsSet = true;
  }
  const long west = -offsetEast;
  const long magnitude = west < 0 ? -west : west;
  std::string text = abbreviation + (west < 0 ? "-" : "+") + std::to_string(magnitude / 3600) + ":" +
                     std::to_string(magnitude / 60 % 60) + ":" + std::to_string(magnitude % 60);
  setenv("TZ", text.c_str(), 1);
  tzset();
}

}  // namespace fixed_clock

#endif
