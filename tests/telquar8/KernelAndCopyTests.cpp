// KernelAndCopyTests.cpp: the library's own system calls and its copy and length of a text, tested as the
// library builds them here and as it builds them where there is no x86-64 system call instruction or SSE2.
//
// Both headers are read twice: once as they are, once with those two machine macros taken away and the
// namespace renamed, so that one test binary holds both builds and each table runs over both.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/random.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ChildProcess.h"
#include "tests/support/GuardedPages.h"
#include "tests/support/SystemAnswer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestNames.h"

#include "telquar8/copy.h"
#include "telquar8/kernel.h"

#undef TELQUAR8_COPY_H
#undef TELQUAR8_KERNEL_H
#pragma push_macro("__x86_64__")
#pragma push_macro("__SSE2__")
#undef __x86_64__
#undef __SSE2__
#define telquar8 portable
#include "telquar8/copy.h"
#include "telquar8/kernel.h"
#undef telquar8
#pragma pop_macro("__SSE2__")
#pragma pop_macro("__x86_64__")

namespace {

// One build of the two headers: each function as a pointer, so that a table row names its build.
struct Build {
  const char* name;
  long (*write)(int, const void*, size_t);
  long (*fcntl)(int, int);
  long (*ioctl)(int, unsigned long, void*);
  long (*ppoll)(pollfd*, unsigned long);
  long (*readlinkat)(int, const char*, char*, size_t);
  long (*getpid)();
  long (*getrandom)(void*, size_t, unsigned);
  long (*sigprocmask)(int, const uint64_t*, uint64_t*);
  long (*sigpending)(uint64_t*);
  long (*sigtimedwait)(const uint64_t*, const timespec*);
  void (*copyBytes)(char*, const char*, size_t);
  size_t (*textLength)(const char*);
};

// Each function of one build's headers, by the namespace they were read into.
#define BUILD_OF(name, space)                                                                             \
  Build {                                                                                                 \
    name, space::kernel::write, space::kernel::fcntl, space::kernel::ioctl, space::kernel::ppoll<pollfd>, \
        space::kernel::readlinkat, space::kernel::getpid, space::kernel::getrandom,                       \
        space::kernel::sigprocmask, space::kernel::sigpending, space::kernel::sigtimedwait<timespec>,     \
        space::copyBytes, space::textLength                                                               \
  }

const Build kBuilds[] = {BUILD_OF("Native", telquar8), BUILD_OF("Portable", portable)};

std::ostream& operator<<(std::ostream& out, const Build& build) { return out << build.name; }

class SystemCalls : public ::testing::TestWithParam<Build> {};

// A count or zero comes back as the kernel gives it, an error as its number negated, and errno stays as
// it was either way.
TEST_P(SystemCalls, GiveTheKernelsAnswerAndLeaveErrnoAlone) {
  const Build& b = GetParam();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  errno = 12345;
  EXPECT_EQ(b.write(ends[1], "x", 1), 1);
  EXPECT_EQ(b.write(ends[1], "abcdef", 6), 6);
  EXPECT_EQ(b.write(ends[1], "", 0), 0);
  EXPECT_EQ(b.write(-1, "x", 1), -EBADF);
  EXPECT_EQ(b.write(ends[1], reinterpret_cast<const void*>(16), 1), -EFAULT);
  EXPECT_EQ(errno, 12345);
  char read_back[8] = {};
  EXPECT_EQ(read(ends[0], read_back, sizeof read_back), 7);
  EXPECT_STREQ(read_back, "xabcdef");

  EXPECT_EQ(b.fcntl(ends[1], F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(b.fcntl(ends[0], F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(b.fcntl(-1, F_GETFL), -EBADF);
  termios settings;
  EXPECT_EQ(b.ioctl(ends[1], TCGETS, &settings), -ENOTTY);

  pollfd watch{ends[1], POLLOUT, 0};
  EXPECT_EQ(b.ppoll(&watch, 1), 1);
  EXPECT_EQ(watch.revents, POLLOUT);
  pollfd two[2] = {{ends[1], POLLOUT, 0}, {ends[0], POLLOUT, 0}};
  EXPECT_EQ(b.ppoll(two, 2), 1);  // only the write end is writable

  EXPECT_EQ(b.getpid(), ::getpid());
  unsigned char bytes[32] = {};
  unsigned char none[32] = {};
  EXPECT_EQ(b.getrandom(bytes, sizeof bytes, 0), static_cast<long>(sizeof bytes));
  EXPECT_NE(std::memcmp(bytes, none, sizeof bytes), 0);
  EXPECT_EQ(b.getrandom(bytes, 5, GRND_NONBLOCK), 5);
  EXPECT_EQ(b.getrandom(bytes, sizeof bytes, 0x40000000u), -EINVAL);  // a flag no kernel knows
  EXPECT_EQ(errno, 12345);
  close(ends[0]);
  close(ends[1]);
}

// The target of a link, cut at the room given and never terminated.
TEST_P(SystemCalls, ReadALinkIntoTheRoomGiven) {
  const Build& b = GetParam();
  const nolvet::testing::TemporaryFolder folder("link");
  const std::string link = (folder.path / "localtime").string();
  ASSERT_EQ(symlink("/usr/share/zoneinfo/Europe/Paris", link.c_str()), 0);
  char target[64];
  std::memset(target, '#', sizeof target);
  EXPECT_EQ(b.readlinkat(AT_FDCWD, link.c_str(), target, sizeof target), 32);
  EXPECT_EQ(std::string(target, 33), "/usr/share/zoneinfo/Europe/Paris#");
  std::memset(target, '#', sizeof target);
  EXPECT_EQ(b.readlinkat(AT_FDCWD, link.c_str(), target, 5), 5);
  EXPECT_EQ(std::string(target, 6), "/usr/#");
  EXPECT_EQ(b.readlinkat(AT_FDCWD, folder.path.c_str(), target, sizeof target), -EINVAL);
  const int opened = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(opened, 0);
  EXPECT_EQ(b.readlinkat(opened, "localtime", target, sizeof target), 32);
  close(opened);
}

// Blocking, reading what is pending and taking a pending signal off without waiting, in a child: the
// signals are the process's own. A wait that does not end is cut short by the alarm, which fails the child.
TEST_P(SystemCalls, BlockReadAndTakeOffSignals) {
  const Build b = GetParam();
  const ChildRun run = RunInChild([b] {
    alarm(10);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const uint64_t usr1 = telquar8::kernel::signalBit(SIGUSR1);
    const uint64_t both = usr1 | telquar8::kernel::signalBit(SIGRTMAX);
    uint64_t previous = ~uint64_t{0};
    if (b.sigprocmask(SIG_BLOCK, &usr1, &previous) != 0 || previous != 0) return 1;
    if (b.sigprocmask(SIG_BLOCK, &both, &previous) != 0 || previous != usr1) return 2;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, SIGUSR1) != 1 || sigismember(&blocked, SIGRTMAX) != 1) return 3;
    if (sigismember(&blocked, SIGUSR2) != 0) return 4;
    if (b.sigprocmask(99, &usr1, nullptr) != -EINVAL) return 5;

    uint64_t pending = ~uint64_t{0};
    if (b.sigpending(&pending) != 0 || pending != 0) return 6;
    raise(SIGUSR1);
    raise(SIGRTMAX);
    if (b.sigpending(&pending) != 0 || pending != both) return 7;

    const timespec noWait{0, 0};
    if (b.sigtimedwait(&usr1, &noWait) != SIGUSR1) return 8;
    if (b.sigpending(&pending) != 0 || pending != (both & ~usr1)) return 9;
    if (b.sigtimedwait(&usr1, &noWait) != -EAGAIN) return 10;  // nothing pending: at once, no wait
    if (b.sigtimedwait(&both, &noWait) != SIGRTMAX) return 11;

    if (b.sigprocmask(SIG_SETMASK, &previous, nullptr) != 0) return 12;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, SIGUSR1) != 1 || sigismember(&blocked, SIGRTMAX) != 0) return 13;
    return 0;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// A call of fewer than four arguments gives the kernel zero in the argument registers it does not take: a
// system call filter reads all of them, whatever the call takes. Here, in a child, filters refuse each such
// call of the library when one of those registers is not zero; the exit status has a bit for each refused.
TEST_P(SystemCalls, LeaveTheRegistersACallDoesNotTakeAtZero) {
  const Build b = GetParam();
  const ChildRun run = RunInChild([b] {
    int ends[2];
    if (pipe(ends) != 0) return 100;
    struct Taken {
      long number;
      unsigned arguments;
    };
    const Taken calls[] = {{SYS_getpid, 0}, {SYS_rt_sigpending, 2}, {SYS_fcntl, 2},
                           {SYS_write, 3},  {SYS_ioctl, 3},         {SYS_getrandom, 3}};
    for (const Taken& call : calls)
      for (unsigned unused = call.arguments; unused < 4; ++unused)
        if (!AnswerSystemCall(static_cast<uint32_t>(call.number), EOWNERDEAD, When::kHasBit, unused,
                              UINT32_MAX))
          return 100;
    uint64_t pending;
    termios settings;
    unsigned char bytes[8];
    const long answers[] = {b.getpid(),
                            b.sigpending(&pending),
                            b.fcntl(ends[1], F_GETFL),
                            b.write(ends[1], "x", 1),
                            b.ioctl(ends[1], TCGETS, &settings),
                            b.getrandom(bytes, sizeof bytes, 0)};
    int refused = 0;
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i)
      if (answers[i] == -EOWNERDEAD) refused |= 1 << i;
    _exit(refused);  // no exit handler's own calls under the filters
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Kernel, SystemCalls, ::testing::ValuesIn(kBuilds), nolvet::testing::NamedByRow());

class TextCopy : public ::testing::TestWithParam<Build> {};

// Every length up to 80, with source and destination each against a guard, above and below: the copy is
// whole, and it reads and writes nothing outside the two texts.
TEST_P(TextCopy, CopiesExactlyTheBytesGiven) {
  const Build b = GetParam();
  const ChildRun run = RunInChild([b] { return nolvet::testing::CopiesWithinGuards(b.copyBytes); });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// Every text of up to 80 characters, at each of the 16 places within an aligned block, its NUL the last
// byte before a guard: its length, and no read past the guard.
TEST_P(TextCopy, MeasuresTextsAtEveryStartUpToTheGuard) {
  const Build b = GetParam();
  const ChildRun run = RunInChild([b] { return nolvet::testing::CountsWithinGuards(b.textLength); });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Copy, TextCopy, ::testing::ValuesIn(kBuilds), nolvet::testing::NamedByRow());

}  // namespace
