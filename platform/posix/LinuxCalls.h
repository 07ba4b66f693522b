// LinuxCalls.h: the system calls of the program's own services, made with the processor's system call
// instruction. The program is linked with -z now, so the loader looks up every function it imports at each
// start, that is for every request, at some 500 instructions each; this dozen, most of which a run makes only
// when something is wrong, costs none. Each gives what the call does, -1 with LastError() set when it fails.
// The clock and the waits, which only an entry of the log needs, go through the C library's syscall(),
// looked up at their first use, so that a test program can stand a clock of its own in for it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "platform/posix/LateFunction.h"

namespace nolvet::system::calls {

namespace detail {

// The error of the last of these calls that failed, kept by the program: the C library's errno is reached
// through one more import, bound at every start. The run has one thread.
inline int lastError = 0;

// The kernel's answer as the C library gives it: the result, or -1 with the error kept.
[[nodiscard]] inline long Answer(long result) {
  if (result < 0 && result > -4096) {
    lastError = static_cast<int>(-result);
    return -1;
  }
  return result;
}

#if defined(__x86_64__)
// Up to five arguments, in the registers the kernel reads them from; rcx and r11 are the instruction's.
inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long result = number;
  asm volatile("mov %[d], %%r10\n\tmov %[e], %%r8\n\tsyscall"
               : "+a"(result)
               : "D"(a), "S"(b), "d"(c), [d] "r"(d), [e] "r"(e)
               : "rcx", "r8", "r10", "r11", "memory");
  return Answer(result);
}
#else
// Elsewhere through the C library's syscall(), as the clock and the waits go everywhere (below).
inline long ThroughLibrary(long number, long a, long b, long c, long d, long e);
inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  return ThroughLibrary(number, a, b, c, d, e);
}
#endif

// An argument as the kernel takes it: a number, or a pointer's address.
template <typename T>
[[nodiscard]] inline long Word(T value) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return reinterpret_cast<long>(value);
  } else {
    return static_cast<long>(value);
  }
}

template <typename... Arguments>
inline long Make(long number, Arguments... arguments) {
  return Call(number, Word(arguments)...);
}

// The C library's syscall(); a look-up that fails gives a call that fails with ENOSYS, as a kernel
// without the call would. Its error, in the C library's errno, is read through the location looked up at
// the first failure.
inline LateFunction<long(long, ...)> librarySyscall("syscall");
inline LateFunction<int*()> errorLocation("__errno_location");

[[nodiscard]] inline long ThroughLibrary(long number, long a, long b, long c, long d, long e) {
  const auto call = librarySyscall.Find();
  if (call == nullptr) {
    lastError = ENOSYS;
    return -1;
  }
  const long result = call(number, a, b, c, d, e, 0L);  // syscall() reads six words
  if (result == -1) {
    const auto location = errorLocation.Find();
    lastError = location != nullptr ? *location() : 0;
  }
  return result;
}

}  // namespace detail

// The error of the last call here that failed.
[[nodiscard]] inline int LastError() { return detail::lastError; }

[[nodiscard]] inline int Open(const char* path, int flags) {
  return static_cast<int>(detail::Make(SYS_openat, AT_FDCWD, path, flags, 0));
}
// A descriptor given up: nothing is left to do when its close fails.
inline void Close(int fd) { detail::Make(SYS_close, fd); }
[[nodiscard]] inline int FileStatus(int fd, struct stat* status) {
  return static_cast<int>(detail::Make(SYS_fstat, fd, status));
}
[[nodiscard]] inline int PathStatus(const char* path, struct stat* status) {
  return static_cast<int>(detail::Make(SYS_newfstatat, AT_FDCWD, path, status, 0));
}
[[nodiscard]] inline ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  return detail::Make(SYS_pread64, fd, buffer, size, offset);
}
[[nodiscard]] inline ssize_t Write(int fd, const void* buffer, size_t size) {
  return detail::Make(SYS_write, fd, buffer, size);
}
[[nodiscard]] inline int DuplicateFrom(int fd, int lowest) {
  return static_cast<int>(detail::Make(SYS_fcntl, fd, F_DUPFD_CLOEXEC, lowest));
}

[[nodiscard]] inline int Socket(int domain, int type) {
  return static_cast<int>(detail::Make(SYS_socket, domain, type, 0));
}
[[nodiscard]] inline int Connect(int fd, const sockaddr* address, socklen_t length) {
  return static_cast<int>(detail::Make(SYS_connect, fd, address, length));
}
[[nodiscard]] inline ssize_t SendMessage(int fd, const msghdr* message, int flags) {
  return detail::Make(SYS_sendmsg, fd, message, flags);
}

// `ms` milliseconds as ppoll takes its wait.
[[nodiscard]] inline timespec AsTimespec(int ms) {
  const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  return wait;
}

// Waits up to `ms` milliseconds for the descriptors (none: just the pause).
[[nodiscard]] inline int Poll(pollfd* fds, nfds_t count, int ms) {
  const timespec wait = AsTimespec(ms);
  return static_cast<int>(
      detail::ThroughLibrary(SYS_ppoll, detail::Word(fds), detail::Word(count), detail::Word(&wait), 0, 0));
}

// A clock's reading in whole milliseconds, what is left below one dropped.
[[nodiscard]] inline int64_t AsMilliseconds(const timespec& now) {
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

[[nodiscard]] inline int64_t Milliseconds(clockid_t clock) {
  timespec now{};
  static_cast<void>(detail::ThroughLibrary(SYS_clock_gettime, clock, detail::Word(&now), 0, 0, 0));
  return AsMilliseconds(now);
}

[[nodiscard]] inline ssize_t ReadLink(const char* path, char* buffer, size_t size) {
  return detail::Make(SYS_readlinkat, AT_FDCWD, path, buffer, size);
}

// Ends the process with `status` at once: no exit handler runs, nothing buffered is written.
[[noreturn]] inline void ExitNow(int status) {
  for (;;) static_cast<void>(detail::Make(SYS_exit_group, status));
}

[[nodiscard]] inline long ProcessId() { return detail::Make(SYS_getpid); }

// The kernel's signal set, one bit a signal.
using SignalSet = uint64_t;
[[nodiscard]] constexpr SignalSet SignalBit(int signal) { return SignalSet{1} << (signal - 1); }

// Changes the mask as `how` (SIG_BLOCK, SIG_SETMASK) says, the mask it replaced in `previous`.
[[nodiscard]] inline int MaskSignals(int how, const SignalSet* set, SignalSet* previous) {
  return static_cast<int>(detail::Make(SYS_rt_sigprocmask, how, set, previous, sizeof(SignalSet)));
}
[[nodiscard]] inline int PendingSignals(SignalSet* pending) {
  return static_cast<int>(detail::Make(SYS_rt_sigpending, pending, sizeof(SignalSet)));
}
// Takes one pending signal of `set` off, without waiting: with a wait of zero the call never sleeps, so no
// signal interrupts it.
inline void TakeOffPending(SignalSet set) {
  const timespec noWait{0, 0};
  detail::Make(SYS_rt_sigtimedwait, &set, nullptr, &noWait, sizeof set);
}

}  // namespace nolvet::system::calls
