// LinuxCalls.h: the system calls of the system log and of the library file check, made through
// syscall(2). The program is linked with -z now, so the loader looks up every function it imports at each
// start, that is for every request, at some 500 instructions each; one import stands for this dozen, most
// of which a run makes only when something is wrong. Each gives what the call does, -1 with errno set
// when it fails.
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

namespace nolvet::system::calls {

[[nodiscard]] inline int Open(const char* path, int flags) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, 0));
}
// A descriptor given up: nothing is left to do when its close fails.
inline void Close(int fd) { syscall(SYS_close, fd); }
[[nodiscard]] inline int FileStatus(int fd, struct stat* status) {
  return static_cast<int>(syscall(SYS_fstat, fd, status));
}
[[nodiscard]] inline int PathStatus(const char* path, struct stat* status) {
  return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, status, 0));
}
[[nodiscard]] inline ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  return syscall(SYS_pread64, fd, buffer, size, offset);
}
[[nodiscard]] inline ssize_t Write(int fd, const void* buffer, size_t size) {
  return syscall(SYS_write, fd, buffer, size);
}
[[nodiscard]] inline int DuplicateFrom(int fd, int lowest) {
  return static_cast<int>(syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, lowest));
}

[[nodiscard]] inline int Socket(int domain, int type) {
  return static_cast<int>(syscall(SYS_socket, domain, type, 0));
}
[[nodiscard]] inline int Connect(int fd, const sockaddr* address, socklen_t length) {
  return static_cast<int>(syscall(SYS_connect, fd, address, length));
}
[[nodiscard]] inline ssize_t SendMessage(int fd, const msghdr* message, int flags) {
  return syscall(SYS_sendmsg, fd, message, flags);
}

// `ms` milliseconds as ppoll takes its wait.
[[nodiscard]] inline timespec AsTimespec(int ms) {
  const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  return wait;
}

// Waits up to `ms` milliseconds for the descriptors (none: just the pause).
[[nodiscard]] inline int Poll(pollfd* fds, nfds_t count, int ms) {
  const timespec wait = AsTimespec(ms);
  return static_cast<int>(syscall(SYS_ppoll, fds, count, &wait, nullptr, 0));
}

// A clock's reading in whole milliseconds, what is left below one dropped.
[[nodiscard]] inline int64_t AsMilliseconds(const timespec& now) {
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

[[nodiscard]] inline int64_t Milliseconds(clockid_t clock) {
  timespec now{};
  syscall(SYS_clock_gettime, clock, &now);
  return AsMilliseconds(now);
}

[[nodiscard]] inline long ProcessId() { return syscall(SYS_getpid); }

// The kernel's signal set, one bit a signal.
using SignalSet = uint64_t;
[[nodiscard]] constexpr SignalSet SignalBit(int signal) { return SignalSet{1} << (signal - 1); }

// Changes the mask as `how` (SIG_BLOCK, SIG_SETMASK) says, the mask it replaced in `previous`.
[[nodiscard]] inline int MaskSignals(int how, const SignalSet* set, SignalSet* previous) {
  return static_cast<int>(syscall(SYS_rt_sigprocmask, how, set, previous, sizeof(SignalSet)));
}
[[nodiscard]] inline int PendingSignals(SignalSet* pending) {
  return static_cast<int>(syscall(SYS_rt_sigpending, pending, sizeof(SignalSet)));
}
// Takes one pending signal of `set` off, without waiting.
inline void TakeOffPending(SignalSet set) {
  const timespec noWait{0, 0};
  while (syscall(SYS_rt_sigtimedwait, &set, nullptr, &noWait, sizeof set) < 0 && errno == EINTR) {
  }
}

}  // namespace nolvet::system::calls
