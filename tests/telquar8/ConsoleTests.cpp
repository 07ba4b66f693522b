// ConsoleTests.cpp: the console of libtelquar8 as a reader of the process's standard output sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "telquar8.h"
#include "tests/support/SystemAnswer.h"
#include "tests/support/TestNames.h"
#include "tests/support/WithoutMemory.h"

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names

// A body gives 0 when every call it checks returned what it should, otherwise the number of the first that
// did not; the parent then compares what reached standard output.
struct OutputCase {
  const char* name;
  int (*body)();
  const char* expected;
};

class ConsoleOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ConsoleOutput, ReachesStandardOutput) {
  const ChildRun run = RunInChild(GetParam().body);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.output, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleOutput,
    ::testing::Values(OutputCase{"LineEndIsOneLineFeed",
                                 [] {
                                   if (OpenConsole() == -1) return 1;
                                   if (WriteLn("first") != 0 || Writes("second") != 0 || WriteLn("") != 0)
                                     return 2;
                                   return CloseConsole() == 0 ? 0 : 3;
                                 },
                                 "first\nsecond\n"},
                      OutputCase{"NullIsEmptyText",
                                 [] {
                                   OpenConsole();
                                   if (Writes(nullptr) != 0 || WriteLn(nullptr) != 0 || Writes("") != 0)
                                     return 1;
                                   return CloseConsole() == 0 ? 0 : 2;
                                 },
                                 "\n"},
                      OutputCase{
                          "FlushedAtCloseConsole",
                          [] {
                            OpenConsole();
                            Writes("the whole page");
                            CloseConsole();
                            _exit(0);  // skips the flush at exit, so only CloseConsole can have written it
                            return 0;
                          },
                          "the whole page"},
                      OutputCase{"FlushedAtExitWithoutCloseConsole",
                                 [] {
                                   OpenConsole();
                                   WriteLn("left in the buffer");
                                   return 0;
                                 },
                                 "left in the buffer\n"},
                      OutputCase{"WrittenWithoutOpenConsole",
                                 [] {
                                   WriteLn("never opened");
                                   return 0;
                                 },
                                 "never opened\n"},
                      OutputCase{"OutputAfterCloseConsoleStillArrives",
                                 [] {
                                   OpenConsole();
                                   Writes("before ");
                                   CloseConsole();
                                   Writes("after");
                                   return 0;
                                 },
                                 "before after"},
                      OutputCase{"CloseConsoleWithNothingWritten",
                                 [] { return CloseConsole() == 0 && CloseConsole() == 0 ? 0 : 1; }, ""}),
    nolvet::testing::NamedByRow());

// Output beyond the buffer, in pieces of awkward sizes and as one long text, arrives whole and in order,
// also when standard output is non-blocking and the writes come back partial or with EAGAIN.
class LongOutput : public ::testing::TestWithParam<bool> {};

std::string Pattern(std::size_t length, std::size_t seed) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + (i * 7 + seed) % 90);
  return text;
}

TEST_P(LongOutput, ArrivesWholeAndInOrder) {
  const bool nonBlocking = GetParam();
  std::string expected;
  for (std::size_t piece = 1; piece <= 300; ++piece) expected += Pattern(piece * 37 % 4099, piece) + "\n";
  const std::string whole = Pattern(200000, 3);
  expected += whole;

  const ChildRun run = RunInChild([&] {
    fcntl(1, F_SETPIPE_SZ, 4096);  // far below the buffer, so a non-blocking write can only be partial
    if (nonBlocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    OpenConsole();
    for (std::size_t piece = 1; piece <= 300; ++piece) {
      if (WriteLn(Pattern(piece * 37 % 4099, piece).c_str()) != 0) return 1;
    }
    if (Writes(whole.c_str()) != 0) return 2;
    return CloseConsole() == 0 ? 0 : 3;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.output.size(), expected.size());
  EXPECT_TRUE(run.output == expected) << "output differs from what was written";
}

INSTANTIATE_TEST_SUITE_P(Console, LongOutput, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "NonBlocking" : "Blocking"; });

// A non-blocking standard output whose own pipe is full: the write waits for room as long as the reader
// takes, or fails at once when the wait itself cannot be made (no descriptor may be watched under a
// descriptor limit of zero) or ends with nothing ready (a filter answers the wait without a time limit so),
// and never spins.
struct FullPipeCase {
  const char* name;
  bool readerComesLate;   // a reader drains the pipe after a pause; without one the pipe stays full
  bool waitGivesNothing;  // the wait answered by a filter with nothing ready, else under no descriptor
  int32_t written;        // what Writes and CloseConsole give
};

class FullPipe : public ::testing::TestWithParam<FullPipeCase> {};

TEST_P(FullPipe, WaitsForTheReaderOrFailsWhenItCannotWait) {
  const FullPipeCase c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (!c.readerComesLate && !c.waitGivesNothing)
    GTEST_SKIP() << "the sanitizers' runtime needs a descriptor of its own to check a call";
#endif
  const ChildRun run = RunInChild([c] {
    int ends[2];
    if (pipe(ends) != 0) return 10;
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    dup2(ends[1], 1);
    close(ends[1]);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    const std::string text = Pattern(200000, 5);
    std::string arrived;
    std::thread reader;
    if (c.readerComesLate) {
      reader = std::thread([&arrived, readEnd = ends[0]] {
        const timespec pause{0, 50L * 1000 * 1000};  // long past any short wait for room
        nanosleep(&pause, nullptr);
        char part[4096];
        for (ssize_t count; (count = read(readEnd, part, sizeof part)) > 0;)
          arrived.append(part, static_cast<std::size_t>(count));
      });
    } else if (c.waitGivesNothing) {
      if (!AnswerSystemCall(SYS_ppoll, 0)) return 12;
    } else {
      const rlimit none{0, 0};
      if (setrlimit(RLIMIT_NOFILE, &none) != 0) return 11;
    }
    OpenConsole();
    const int32_t writes = Writes(text.c_str());
    const int32_t closed = CloseConsole();
    if (reader.joinable()) {
      close(1);
      reader.join();
      if (arrived != text) return 3;
    }
    if (writes != c.written) return 1;
    return closed == c.written ? 0 : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Console, FullPipe,
                         ::testing::Values(FullPipeCase{"ReaderComesLate", true, false, 0},
                                           FullPipeCase{"NoDescriptorMayBeWatched", false, false, -1},
                                           FullPipeCase{"TheWaitGivesNothingReady", false, true, -1}),
                         nolvet::testing::NamedByRow());

// Every text of up to 80 characters, starting at each of the 16 places within an aligned block and ending
// just before a page the process may not read: the library measures and copies it whole, and reads nothing
// past the page's end.
TEST(ConsoleWrites, TextsAtEveryStartAndLengthArriveWhole) {
  std::string expected;
  for (std::size_t start = 0; start < 16; ++start)
    for (std::size_t length = 0; length <= 80; ++length) expected += Pattern(length, start) + "\n";
  const ChildRun run = RunInChild([] {
    const long page = sysconf(_SC_PAGESIZE);
    auto* area = static_cast<char*>(mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED || mprotect(area + page, static_cast<std::size_t>(page), PROT_NONE) != 0)
      return 100;
    OpenConsole();
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t length = 0; length <= 80; ++length) {
        // At `start` within a block, and as near the page's end as that allows.
        const std::size_t offset = (static_cast<std::size_t>(page) - length - 1 - start) & ~std::size_t{15};
        char* text = area + offset + start;
        const std::string chars = Pattern(length, start);
        std::memcpy(text, chars.c_str(), length + 1);
        if (WriteLn(text) != 0) return 1;
      }
    }
    return CloseConsole() == 0 ? 0 : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.output, expected);
}

// Random sequences of Writes and WriteLn with NULL, empty, short and very long texts, from fixed seeds: the
// output is always the texts in order, each WriteLn's followed by one line feed, and every call gives 0.
TEST(ConsoleWrites, AnySequenceOfTextsArrivesAsWritten) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> shortLength(1, 200);
    std::uniform_int_distribution<std::size_t> longLength(60000, 300000);
    struct Piece {
      bool line;
      bool null;
      std::string text;
    };
    std::vector<Piece> pieces;
    std::string expected;
    for (int n = 0; n < 60; ++n) {
      const int k = kind(generator);
      Piece piece{k % 2 == 0, k == 0 || k == 1, ""};
      if (k == 9)
        piece.text = Pattern(longLength(generator), seed);
      else if (k > 3)
        piece.text = Pattern(shortLength(generator), static_cast<std::size_t>(n));
      expected += piece.text + (piece.line ? "\n" : "");
      pieces.push_back(piece);
    }
    const ChildRun run = RunInChild([&] {
      OpenConsole();
      for (const Piece& piece : pieces) {
        const char* text = piece.null ? nullptr : piece.text.c_str();
        if ((piece.line ? WriteLn(text) : Writes(text)) != 0) return 1;
      }
      return CloseConsole() == 0 ? 0 : 2;
    });
    EXPECT_TRUE(run.Succeeded()) << "seed " << seed << ": " << run.Describe();
    EXPECT_TRUE(run.output == expected) << "seed " << seed << ": output differs from what was written";
  }
}

TEST(ConsoleWrites, PageSizedOutputLeavesInOneWrite) {
  std::string expected;
  const ChildRun run = RunInChild(
      [] {
        OpenConsole();
        for (int line = 0; line < 60; ++line) WriteLn("<font color=\"#A0B1C2\">X</font> a line of the page");
        return CloseConsole() == 0 ? 0 : 1;
      },
      ChildOutput::Records);
  for (int line = 0; line < 60; ++line) expected += "<font color=\"#A0B1C2\">X</font> a line of the page\n";
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.writes.size(), 1u);
  EXPECT_EQ(run.output, expected);
}

// Output of up to 64 KiB, the buffer's size, leaves in one write; a byte more fills the buffer, which leaves
// whole, and the byte follows at CloseConsole.
TEST(ConsoleWrites, OutputUpTo64KiBLeavesInOneWrite) {
  constexpr std::size_t kBuffer = std::size_t{64} * 1024;
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {{kBuffer, {kBuffer}},
                                                                               {kBuffer + 1, {kBuffer, 1}}};
  for (const auto& [length, writes] : cases) {
    const std::string text = Pattern(length, length);
    const ChildRun run = RunInChild(
        [&text] {
          OpenConsole();
          for (std::size_t at = 0; at < text.size(); at += 1000)
            if (Writes(text.substr(at, 1000).c_str()) != 0) return 1;
          return CloseConsole() == 0 ? 0 : 2;
        },
        ChildOutput::Records);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<std::size_t> sizes;
    for (const std::string& write : run.writes) sizes.push_back(write.size());
    EXPECT_EQ(sizes, writes) << length << " bytes";
    EXPECT_TRUE(run.output == text) << length << " bytes: output differs from what was written";
  }
}

// With the process's data limit reached and its heap used up, the console's buffer cannot be had: each text
// then leaves in a write of its own, nothing lost, the order kept. AddressSanitizer's allocator ends the
// process where the C allocator would fail.
TEST(ConsoleWrites, WithoutMemoryForTheBufferEachTextLeavesAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const ChildRun run = RunInChild(
      [] {
        if (!nolvet::testing::TakeAllMemory()) return 1;
        if (OpenConsole() == -1) return 2;
        if (Writes("first ") != 0 || WriteLn("second") != 0 || Writes("third") != 0) return 3;
        return CloseConsole() == 0 ? 0 : 4;
      },
      ChildOutput::Records);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.writes, (std::vector<std::string>{"first ", "second", "\n", "third"}));
}

// The same without a reader: each text's own write fails, and the result says so from that text on.
TEST(ConsoleWrites, WithoutMemoryForTheBufferAFailedWriteIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const ChildRun run = RunInChild(
      [] {
        signal(SIGPIPE, SIG_IGN);
        if (!nolvet::testing::TakeAllMemory()) return 1;
        if (OpenConsole() == -1) return 2;
        if (Writes("nobody reads this") != -1) return 3;
        if (WriteLn("nor this") != -1) return 4;
        return CloseConsole() == -1 ? 0 : 5;
      },
      ChildOutput::GoneReader);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// The reader has gone, or standard output is a file at the process's size limit: the child must survive
// with the signal (SIGPIPE, SIGXFSZ) at the disposition and mask it chose and learn of the failure only
// from the results. A signal that the library's writes raised is not left pending; one that the caller had
// pending, blocked, before the writes is still pending for it after them.
enum class PipeSignal { Default, Ignored, BlockedByCaller, PendingForCaller };

std::ostream& operator<<(std::ostream& out, PipeSignal setting) {
  switch (setting) {
    case PipeSignal::Default:
      return out << "default";
    case PipeSignal::Ignored:
      return out << "ignored";
    case PipeSignal::BlockedByCaller:
      return out << "blocked";
    case PipeSignal::PendingForCaller:
      return out << "blocked and pending";
  }
  return out;
}

// The checks of one child: `signalNumber` set up as `setting`, `prepare` run, then writes that fail.
int WritesFailWithSignalUntouched(int signalNumber, PipeSignal setting, void (*prepare)()) {
  const bool blocked = setting == PipeSignal::BlockedByCaller || setting == PipeSignal::PendingForCaller;
  signal(signalNumber, setting == PipeSignal::Ignored ? SIG_IGN : SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
  if (setting == PipeSignal::PendingForCaller && raise(signalNumber) != 0) return 10;
  prepare();

  // After each failed write, as after the first: the mask, the pending set and the disposition are the
  // caller's own.
  const auto asTheCallerLeftThem = [signalNumber, setting, blocked] {
    sigset_t mask;
    sigset_t pending;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    return (sigismember(&mask, signalNumber) == 1) == blocked &&
           (sigismember(&pending, signalNumber) == 1) == (setting == PipeSignal::PendingForCaller) &&
           now.sa_handler == (setting == PipeSignal::Ignored ? SIG_IGN : SIG_DFL);
  };
  if (OpenConsole() == -1) return 1;
  if (Writes("nobody reads this") != 0) return 2;  // still only buffered
  if (CloseConsole() != -1) return 3;
  if (!asTheCallerLeftThem()) return 7;
  if (Writes("nor this") != -1 || WriteLn("nor this") != -1) return 4;
  if (OpenConsole() == -1) return 5;
  if (Writes(std::string(300000, 'x').c_str()) != -1) return 6;  // too long to stay in the buffer
  if (!asTheCallerLeftThem()) return 8;
  _exit(0);  // the flush at exit would only fail again
}

std::string SettingName(PipeSignal setting, const char* signalName) {
  static const char* const kNames[] = {"Default", "Ignored", "BlockedByCaller", "PendingForCaller"};
  return std::string(signalName) + kNames[static_cast<int>(setting)];
}

const auto kSettings = ::testing::Values(PipeSignal::Default, PipeSignal::Ignored,
                                         PipeSignal::BlockedByCaller, PipeSignal::PendingForCaller);

class GoneReader : public ::testing::TestWithParam<PipeSignal> {};

TEST_P(GoneReader, WriteFailsWithoutKillingTheProcess) {
  const PipeSignal setting = GetParam();
  const ChildRun run = RunInChild(
      [setting] { return WritesFailWithSignalUntouched(SIGPIPE, setting, [] {}); }, ChildOutput::GoneReader);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Console, GoneReader, kSettings,
                         [](const auto& instance) { return SettingName(instance.param, "Sigpipe"); });

class FileSizeLimit : public ::testing::TestWithParam<PipeSignal> {};

// Standard output is a regular file and RLIMIT_FSIZE is already reached, so every write fails with EFBIG.
TEST_P(FileSizeLimit, WriteFailsWithoutKillingTheProcess) {
  const PipeSignal setting = GetParam();
  const ChildRun run = RunInChild([setting] {
    return WritesFailWithSignalUntouched(SIGXFSZ, setting, [] {
      char name[] = "/tmp/telquar8-fsize-XXXXXX";
      const int file = mkstemp(name);
      unlink(name);
      dup2(file, 1);
      close(file);
      const rlimit none{0, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
    });
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Console, FileSizeLimit, kSettings,
                         [](const auto& instance) { return SettingName(instance.param, "Sigxfsz"); });

// A write to standard output that the system answers with nothing written is a failed write, never tried
// again and again: the console breaks and says so.
TEST(Console, AWriteThatTakesNothingBreaksTheConsole) {
  const ChildRun run = RunInChild([] {
    if (!AnswerSystemCall(SYS_write, 0, When::kEquals, 0, 1)) return 100;
    if (OpenConsole() != 0 || Writes("taken by nobody") != 0) return 1;
    if (CloseConsole() != -1) return 2;
    return Writes("after") == -1 ? 0 : 3;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// OpenConsole looks at what fd 1 is; each setup replaces the child's pipe before the call.
struct OpenCase {
  const char* name;
  void (*setup)();
  bool opens;
};

class OpenConsoleOn : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenConsoleOn, OpensOnlyWhenStandardOutputIsWritable) {
  const OpenCase& c = GetParam();
  const ChildRun run = RunInChild([&c] {
    c.setup();
    return (OpenConsole() != -1) == c.opens ? 0 : 1;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Console, OpenConsoleOn,
    ::testing::Values(OpenCase{"Pipe", [] {}, true}, OpenCase{"Closed", [] { close(1); }, false},
                      OpenCase{"ReadOnly", [] { dup2(open("/dev/null", O_RDONLY), 1); }, false},
                      OpenCase{"WriteOnly", [] { dup2(open("/dev/null", O_WRONLY), 1); }, true},
                      OpenCase{"ReadWrite", [] { dup2(open("/dev/null", O_RDWR), 1); }, true},
                      OpenCase{"PathOnly", [] { dup2(open("/dev/null", O_PATH), 1); }, false}),
    nolvet::testing::NamedByRow());

// The buffer goes out in the call that fills it, to the last byte, not in the next one: written a byte at a
// time to a file, output first shows there with every byte so far, whatever the buffer's size.
TEST(ConsoleWrites, TextThatFillsTheBufferLeavesInItsOwnCall) {
  const ChildRun run = RunInChild([] {
    char name[] = "/tmp/telquar8-fill-XXXXXX";
    const int file = mkstemp(name);
    unlink(name);
    dup2(file, 1);
    OpenConsole();
    for (off_t count = 1; count <= off_t{1} << 22; ++count) {
      struct stat written {};
      if (Writes("f") != 0 || fstat(1, &written) != 0) return 1;
      if (written.st_size != 0) return written.st_size == count ? 0 : 2;
    }
    return 3;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// Signals of the caller's own, blocked and pending before output, are still pending after it, whether the
// writes succeed or fail (and on failure, only the signal the write raised is taken off). The stack is
// filled with ones first, so that a signal set left uninitialised would name every signal.
struct PendingCase {
  const char* name;
  void (*setup)();
  ChildOutput output;
  int32_t closed;  // what CloseConsole gives
};

__attribute__((noinline)) void FillStackWithOnes() {
  volatile unsigned char area[32 * 1024];
  for (auto& byte : area) byte = 0xff;
}

class CallersSignals : public ::testing::TestWithParam<PendingCase> {};

TEST_P(CallersSignals, StayPendingThroughOutput) {
  const PendingCase& c = GetParam();
  const ChildRun run = RunInChild(
      [&c] {
        c.setup();
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGHUP);
        sigaddset(&own, SIGUSR1);
        sigaddset(&own, SIGRTMAX);  // the set's last bit
        sigset_t before;
        sigprocmask(SIG_BLOCK, &own, &before);
        if (raise(SIGHUP) != 0 || raise(SIGUSR1) != 0 || raise(SIGRTMAX) != 0) return 1;
        sigprocmask(SIG_BLOCK, nullptr, &before);
        OpenConsole();
        FillStackWithOnes();
        if (Writes("some output") != 0) return 2;
        FillStackWithOnes();
        if (CloseConsole() != c.closed) return 3;
        sigset_t after;
        sigset_t pending;
        sigprocmask(SIG_BLOCK, nullptr, &after);
        sigpending(&pending);
        for (int number = 1; number <= SIGRTMAX; ++number) {
          if (sigismember(&after, number) != sigismember(&before, number)) return 4;
          const bool callers = number == SIGHUP || number == SIGUSR1 || number == SIGRTMAX;
          if ((sigismember(&pending, number) == 1) != callers) return 5;
        }
        _exit(0);
      },
      c.output);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Console, CallersSignals,
                         ::testing::Values(PendingCase{"Written", [] {}, ChildOutput::Pipe, 0},
                                           PendingCase{"GoneReader", [] {}, ChildOutput::GoneReader, -1},
                                           PendingCase{"DeviceFull",
                                                       [] { dup2(open("/dev/full", O_WRONLY), 1); },
                                                       ChildOutput::Pipe, -1}),
                         nolvet::testing::NamedByRow());

TEST(ConsoleWrites, ClosedStandardOutputFailsWithoutEndingTheProcess) {
  const ChildRun run = RunInChild([] {
    close(1);
    if (Writes("to nowhere") != 0) return 1;
    if (CloseConsole() != -1) return 2;
    return 0;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

TEST(NativeConsole, PipeIsNotATerminal) {
  const ChildRun run = RunInChild([] { return InNativeConsole() == 0 ? 0 : 1; });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// The test below needs a pseudo-terminal; this one holds on any machine.
TEST(NativeConsole, WhatTheSystemCallsATerminalIsNative) {
  const ChildRun run = RunInChild([] {
    // The system's own question, answered yes by a filter: the pipe counts as a terminal.
    if (!AnswerSystemCall(SYS_ioctl, 0, When::kEquals, 1, TCGETS)) return 100;
    return InNativeConsole() == -1 ? 0 : 1;  // true is -1
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

TEST(NativeConsole, TerminalIsNative) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  const std::string terminal = ptsname(master);
  const ChildRun run = RunInChild([&terminal] {
    const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 2;
    dup2(fd, 1);
    return InNativeConsole() == -1 ? 0 : 1;
  });
  close(master);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

}  // namespace
