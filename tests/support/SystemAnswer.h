// SystemAnswer.h: a system call answered by a filter, never reaching the kernel.
//
// The library and the program's system services make their system calls themselves, so a test cannot
// replace a C library function to change what they give; a seccomp filter can. A filter stays for the life
// of the process: only for a child of its own.
#ifndef NOLVET_TESTS_SYSTEM_ANSWER_H
#define NOLVET_TESTS_SYSTEM_ANSWER_H

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

// Which calls of the number the filter answers: all, those whose argument `argument` equals `value`, or
// those whose argument has any bit of `value` set.
enum class When { kAlways, kEquals, kHasBit };

// From now on system call `number`, when `when` picks it, gives 0 without doing anything when `error` is 0,
// else fails with `error`. False when it cannot be set.
inline bool AnswerSystemCall(uint32_t number, int error, When when = When::kAlways, unsigned argument = 1,
                             uint32_t value = 0) {
  const auto low = static_cast<uint32_t>(offsetof(seccomp_data, args) + sizeof(uint64_t) * argument +
                                         (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
  const auto answer = static_cast<uint32_t>(SECCOMP_RET_ERRNO | static_cast<uint32_t>(error));
  const uint16_t test = when == When::kHasBit ? BPF_JMP | BPF_JSET | BPF_K : BPF_JMP | BPF_JEQ | BPF_K;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
      BPF_JUMP(test, value, 0, static_cast<uint8_t>(when == When::kAlways ? 0 : 1)),
      BPF_STMT(BPF_RET | BPF_K, answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

#endif
