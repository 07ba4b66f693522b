// kernel.h: the Linux system calls of libtelquar8, made directly.
//
// The loader binds every function the library imports at each load, for every request; these calls gain
// nothing from the C library, so the library makes them itself. Each gives the kernel's answer: a count or
// zero, or the error number negated. errno is left as it is. Signal sets are the kernel's: one bit a signal.
#ifndef TELQUAR8_KERNEL_H
#define TELQUAR8_KERNEL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/syscall.h>

#if !defined(__x86_64__)
#include <errno.h>
#include <unistd.h>
#endif

namespace telquar8::kernel {

#if defined(__x86_64__)
inline long call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long result;
  register long r10 __asm__("r10") = d;
  // r10 is an operand both read and written: the compilers check an output's constraint alike, where GCC
  // would let an empty input one pass.
  __asm__ volatile("syscall"
                   : "=a"(result), "+r"(r10)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}
#else
// Elsewhere the C library's one generic entry, its error turned back into the kernel's form and errno as
// the caller left it.
inline long call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  const int callers = errno;
  const long result = syscall(number, a, b, c, d);
  const long answer = result == -1 ? -static_cast<long>(errno) : result;
  errno = callers;
  return answer;
}
#endif

template <typename T>
long word(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

using SignalSet = uint64_t;

constexpr SignalSet signalBit(int signal) { return SignalSet{1} << (signal - 1); }

inline long write(int fd, const void* chars, size_t length) {
  return call(SYS_write, fd, word(chars), static_cast<long>(length));
}

inline long fcntl(int fd, int command) { return call(SYS_fcntl, fd, command); }

inline long ioctl(int fd, unsigned long request, void* argument) {
  return call(SYS_ioctl, fd, static_cast<long>(request), word(argument));
}

// Waits with no time limit.
template <typename PollFd>
long ppoll(PollFd* watch, unsigned long count) {
  return call(SYS_ppoll, word(watch), static_cast<long>(count), 0, 0);
}

inline long readlinkat(int folder, const char* path, char* target, size_t room) {
  return call(SYS_readlinkat, folder, word(path), word(target), static_cast<long>(room));
}

inline long getpid() { return call(SYS_getpid); }

inline long getrandom(void* bytes, size_t length, unsigned flags) {
  return call(SYS_getrandom, word(bytes), static_cast<long>(length), static_cast<long>(flags));
}

inline long sigprocmask(int how, const SignalSet* set, SignalSet* previous) {
  return call(SYS_rt_sigprocmask, how, word(set), word(previous), sizeof(SignalSet));
}

inline long sigpending(SignalSet* pending) {
  return call(SYS_rt_sigpending, word(pending), sizeof(SignalSet));
}

// Takes a pending signal of `set` off without waiting; the kernel's answer is the signal, or an error.
template <typename Timespec>
long sigtimedwait(const SignalSet* set, const Timespec* wait) {
  return call(SYS_rt_sigtimedwait, word(set), 0, word(wait), sizeof(SignalSet));
}

}  // namespace telquar8::kernel

#endif
