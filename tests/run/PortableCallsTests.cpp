// PortableCallsTests.cpp: the program's system calls as they are built on a processor without the x86-64
// system call instruction, where each goes through the C library's syscall(). This file reads the calls'
// header with that macro taken away and the program's namespace renamed, so that this build of them,
// which the program here never uses, is run all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/TemporaryFolder.h"

#pragma push_macro("__x86_64__")
#undef __x86_64__
#define nolvet portable
#include "platform/posix/LinuxCalls.h"
#undef nolvet
#pragma pop_macro("__x86_64__")

namespace {

namespace calls = portable::system::calls;

// A file read at an offset, its status by descriptor and by path, and a descriptor duplicated above a
// floor: every argument of the calls in its place, and a failure as -1 with errno.
TEST(PortableCalls, ReachTheKernelWithEveryArgumentInItsPlace) {
  const nolvet::testing::TemporaryFolder folder("portable-calls");
  const std::string path = (folder.path / "file").string();
  std::ofstream(path) << "abcdef";
  const int fd = calls::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char part[4] = {};
  EXPECT_EQ(calls::ReadAt(fd, part, 3, 2), 3);
  EXPECT_STREQ(part, "cde");
  struct stat byDescriptor {};
  struct stat byPath {};
  EXPECT_EQ(calls::FileStatus(fd, &byDescriptor), 0);
  EXPECT_EQ(calls::PathStatus(path.c_str(), &byPath), 0);
  EXPECT_EQ(byDescriptor.st_size, 6);
  EXPECT_EQ(byPath.st_ino, byDescriptor.st_ino);
  const int high = calls::DuplicateFrom(fd, 40);
  EXPECT_GE(high, 40);
  calls::Close(high);
  calls::Close(fd);
  EXPECT_EQ(calls::ProcessId(), getpid());

  EXPECT_EQ(calls::Open((folder.path / "none").c_str(), O_RDONLY), -1);
  EXPECT_EQ(calls::LastError(), ENOENT);

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);  // a write that went wrong leaves nothing to wait for
  EXPECT_EQ(calls::Write(ends[1], "xyz", 3), 3);
  char arrived[4] = {};
  EXPECT_EQ(read(ends[0], arrived, 3), 3);
  EXPECT_STREQ(arrived, "xyz");
  close(ends[0]);
  close(ends[1]);
}

TEST(PortableCalls, SignalsAreMaskedAndSeenPending) {
  const calls::SignalSet usr1 = calls::SignalBit(SIGUSR1);
  calls::SignalSet before = 0;
  ASSERT_EQ(calls::MaskSignals(SIG_BLOCK, &usr1, &before), 0);
  ASSERT_EQ(raise(SIGUSR1), 0);
  calls::SignalSet pending = 0;
  EXPECT_EQ(calls::PendingSignals(&pending), 0);
  EXPECT_NE(pending & usr1, 0u);
  calls::TakeOffPending(usr1);
  EXPECT_EQ(calls::PendingSignals(&pending), 0);
  EXPECT_EQ(pending & usr1, 0u);
  EXPECT_EQ(calls::MaskSignals(SIG_SETMASK, &before, nullptr), 0);
}

// Without the C library's syscall() a call fails as one the kernel does not have, whatever error an earlier
// call left.
TEST(PortableCalls, FailWithoutSystemCallWhenTheLibraryHasNone) {
  auto& look = calls::detail::librarySyscall;
  const auto found = look;
  EXPECT_EQ(calls::Open("/nonexistent", O_RDONLY), -1);
  ASSERT_EQ(calls::LastError(), ENOENT);
  look = std::remove_reference_t<decltype(look)>("nolvet_no_such_function");
  const long pid = calls::ProcessId();
  const int error = calls::LastError();
  look = found;
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(error, ENOSYS);
  EXPECT_EQ(calls::ProcessId(), getpid());
}

}  // namespace
