// SyscallClock.cpp: the time the system services see in a test program, which they read and wait on through
// syscall(2) alone. NOLVET_CLOCK_AT fixes the wall clock at that many seconds since the epoch.
// NOLVET_WAIT_STRETCH=K makes their time run K times slower than the machine's: each wait lasts K times as
// long, and the monotonic clock they measure it by shows a K-th of what passed, so that what a test's log
// or standard error does within the run's wait fits in it however loaded the machine, while the services
// reckon the wait exactly as they do in the program. NOLVET_WAITS_COUNTED=1 makes a wait that nothing ends
// at its start end at once, as if its time had passed, and counts it and the milliseconds it asked for
// (CountedWaits): what the run's wait allows then shows without a clock. Every other call is the C
// library's.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t kNanosecondsASecond = 1000000000;

int64_t Nanoseconds(const timespec& at) { return int64_t{at.tv_sec} * kNanosecondsASecond + at.tv_nsec; }

timespec AsTimespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNanosecondsASecond), static_cast<long>(ns % kNanosecondsASecond)};
}

int64_t Stretch() {
  static const int64_t stretch = [] {
    const char* setting = std::getenv("NOLVET_WAIT_STRETCH");
    const long k = setting != nullptr ? std::strtol(setting, nullptr, 10) : 1;
    return k > 1 ? int64_t{k} : int64_t{1};
  }();
  return stretch;
}

bool WaitsCounted() {
  static const bool counted = std::getenv("NOLVET_WAITS_COUNTED") != nullptr;
  return counted;
}

long countedWaits = 0;
int64_t countedMs = 0;

}  // namespace

extern "C" void CountedWaits(long* count, int64_t* ms);
extern "C" void CountedWaits(long* count, int64_t* ms) {
  *count = countedWaits;
  *ms = countedMs;
}

extern "C" long syscall(long number, ...) noexcept {
  va_list arguments;
  va_start(arguments, number);
  long a[6];
  for (long& argument : a) argument = va_arg(arguments, long);
  va_end(arguments);
  using Real = long (*)(long, ...);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syscall"));
  static const char* const clockAt = std::getenv("NOLVET_CLOCK_AT");
  // NOLINTBEGIN(performance-no-int-to-ptr): the calls' own arguments
  if (number == SYS_clock_gettime && a[0] == CLOCK_REALTIME && clockAt != nullptr) {
    *reinterpret_cast<timespec*>(a[1]) = {static_cast<time_t>(std::strtoll(clockAt, nullptr, 10)), 0};
    return 0;
  }
  if (number == SYS_clock_gettime && a[0] == CLOCK_MONOTONIC && Stretch() > 1) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *reinterpret_cast<timespec*>(a[1]) = AsTimespec(Nanoseconds(now) / Stretch());
    return 0;
  }
  if (number == SYS_ppoll && a[2] != 0 && WaitsCounted()) {
    const auto* wait = reinterpret_cast<const timespec*>(a[2]);
    timespec none{0, 0};
    const long ready = real(number, a[0], a[1], &none, a[3], a[4], a[5]);
    if (ready == 0) {
      ++countedWaits;
      countedMs += Nanoseconds(*wait) / 1000000;
    }
    return ready;
  }
  if (number == SYS_ppoll && a[2] != 0 && Stretch() > 1) {
    timespec longer = AsTimespec(Nanoseconds(*reinterpret_cast<const timespec*>(a[2])) * Stretch());
    return real(number, a[0], a[1], &longer, a[3], a[4], a[5]);
  }
  // NOLINTEND(performance-no-int-to-ptr)
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
