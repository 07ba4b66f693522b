// SystemAnswer.h: a system call of the library answered by a filter, never reaching the kernel.
//
// The library makes its system calls itself, so a test cannot replace a C library function to change what
// they give; a seccomp filter can. A filter stays for the life of the process: only for a child of its own.
#ifndef TELQUAR8_TESTS_SYSTEM_ANSWER_H
#define TELQUAR8_TESTS_SYSTEM_ANSWER_H

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

// From now on system call `number`, when its argument `argument` (counted from 0; any, when it is -1) is
// `value` in its low 32 bits, gives 0 without doing anything when `error` is 0, else fails with `error`.
// False when it cannot be set.
inline bool AnswerSystemCallWhen(uint32_t number, int error, int argument, uint32_t value) {
  const uint32_t low = argument < 0
                           ? 0
                           : static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                                   sizeof(uint64_t) * static_cast<unsigned>(argument)) +
                                 (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
  const auto answer = static_cast<uint32_t>(SECCOMP_RET_ERRNO | static_cast<uint32_t>(error));
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, static_cast<uint8_t>(argument < 0 ? 0 : 1)),
      BPF_STMT(BPF_RET | BPF_K, answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The same, on the call's second argument when matchSecond is true.
inline bool AnswerSystemCall(uint32_t number, int error, bool matchSecond = false, uint32_t second = 0) {
  return AnswerSystemCallWhen(number, error, matchSecond ? 1 : -1, second);
}

#endif
