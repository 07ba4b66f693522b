// InterfaceTests.cpp: what the library's binary interface promises any caller, nolvet or another, held
// through the ten C functions alone, on Linux and on Windows alike: calls in any order, text arguments
// not kept, NULL texts, the results of success and failure, and values at the edges of each range.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleCapture.h"
#include "TextResult.h"
#include "telquar8.h"

#if defined(_WIN32)
#include <psapi.h>
#else
#include <malloc.h>
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

TEST(Interface, VersionIsTheBuildsOwn) {
  EXPECT_EQ(LibVersion(), TELQUAR8_EXPECTED_VERSION);
  EXPECT_GE(LibVersion(), 119);
}

// The library copies a text argument during the call: changing it afterwards changes nothing written.
TEST(Interface, TextArgumentsAreNotKeptAfterTheCall) {
  const Captured run = Capture([] {
    char text[] = "first";
    if (Writes(text) != 0) return 1;
    std::memcpy(text, "later", 5);
    if (WriteLn(text) != 0) return 2;
    std::memcpy(text, "gone!", 5);
    char format[] = "Y";
    char* year = PHPDateNow(format);
    format[0] = 'X';
    const bool yearKept = year != nullptr && std::strlen(year) >= 4 && year[0] != 'X';
    TakeText(year);
    if (!yearKept) return 3;
    return CloseConsole() == 0 ? 0 : 4;
  });
  EXPECT_TRUE(run.succeeded) << run.status;
  EXPECT_EQ(run.output, "firstlater\n");
}

// Any sequence of the ten calls, from fixed seeds: each console call gives 0 while standard output can
// be written, the texts arrive in order, and the calls that are not the console's leave it alone.
TEST(Interface, CallsInAnyOrder) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 generator(seed);
    std::vector<int> calls(200);
    for (int& call : calls) call = std::uniform_int_distribution<int>(0, 11)(generator);
    std::string expected;
    for (std::size_t n = 0; n < calls.size(); ++n) {
      const std::string text = "t" + std::to_string(n);
      if (calls[n] == 0) expected += text;
      if (calls[n] == 1) expected += text + "\n";
      if (calls[n] == 11) expected += "\n";
    }
    const Captured run = Capture([&calls] {
      for (std::size_t n = 0; n < calls.size(); ++n) {
        const std::string text = "t" + std::to_string(n);
        switch (calls[n]) {
          case 0:
            if (Writes(text.c_str()) != 0) return 1;
            break;
          case 1:
            if (WriteLn(text.c_str()) != 0) return 2;
            break;
          case 2:
            if (OpenConsole() != 0) return 3;
            break;
          case 3:
            if (CloseConsole() != 0) return 4;
            break;
          case 4:
            if (Randomise(static_cast<int32_t>(n)) != 0) return 5;
            break;
          case 5: {
            const int32_t value = Random(-3, static_cast<int32_t>(n));
            if (value < -3 || value > static_cast<int32_t>(n)) return 6;
            break;
          }
          case 6:
            if (TakeText(CharToHex(static_cast<int16_t>(n))).size() != 2) return 7;
            break;
          case 7:
            if (TakeText(PHPDateNow(nullptr)).empty()) return 8;
            break;
          case 8:
            if (InNativeConsole() != 0) return 9;  // standard output is a pipe
            break;
          case 9:
            if (LibVersion() < 119) return 10;
            break;
          case 10:
            if (Writes(nullptr) != 0) return 11;
            break;
          default:
            if (WriteLn(nullptr) != 0) return 12;
        }
      }
      return 0;
    });
    EXPECT_TRUE(run.succeeded) << "seed " << seed << ": call " << run.status;
    EXPECT_EQ(run.output, expected) << "seed " << seed;
  }
}

// A reader that has gone away: the write that fails is reported by its result alone, every later call
// fails too, and OpenConsole makes the console usable again.
TEST(Interface, AFailedWriteIsReportedThroughTheResults) {
  const Captured run = Capture(
      [] {
#if !defined(_WIN32)
        signal(SIGPIPE, SIG_DFL);
#endif
        if (OpenConsole() != 0) return 1;
        if (Writes("held in the buffer") != 0) return 2;
        if (CloseConsole() != -1) return 3;
        if (Writes("after") != -1 || WriteLn("after") != -1 || WriteLn(nullptr) != -1) return 4;
        if (CloseConsole() != -1) return 5;
        if (OpenConsole() != 0) return 6;
        if (Writes("short") != 0) return 7;  // buffered again, so nothing fails yet
        const std::string longer(200000, 'x');
        if (Writes(longer.c_str()) != -1) return 8;
        return 0;
      },
      Reader::Gone);
  EXPECT_EQ(run.status, 0);
}

// Standard output that is not open for writing: OpenConsole says so, and the writes that reach it fail.
TEST(Interface, NoConsoleWhenStandardOutputCannotBeWritten) {
  const Captured run = Capture([] {
#if defined(_WIN32)
    SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
#else
    close(1);
#endif
    if (OpenConsole() != -1) return 1;
    if (Writes("lost") != 0) return 2;  // only buffered
    if (CloseConsole() != -1) return 3;
    if (WriteLn("lost") != -1) return 4;
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
}

#if !defined(_WIN32)
// A signal without SA_RESTART arriving again and again while the writes wait on a slow reader, with standard
// output blocking and non-blocking: each interrupted or partial write, and each interrupted wait for room,
// is resumed, and the output arrives whole.
TEST(Interface, InterruptedAndPartialWritesAreResumed) {
  std::string expected;
  for (int n = 0; n < 4000; ++n)
    expected +=
        "line " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(n % 700), 'q') + "\n";
  for (const bool nonBlocking : {false, true}) {
    const Captured run = Capture([&expected, nonBlocking] {
      fcntl(1, F_SETPIPE_SZ, 4096);
      if (nonBlocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
      static volatile sig_atomic_t interruptions = 0;
      struct sigaction onAlarm {};
      onAlarm.sa_handler = [](int) { interruptions = interruptions + 1; };
      sigaction(SIGALRM, &onAlarm, nullptr);  // no SA_RESTART: a blocked write or poll returns early
      const itimerval often{{0, 200}, {0, 200}};
      setitimer(ITIMER_REAL, &often, nullptr);
      OpenConsole();
      std::size_t at = 0;
      while (at < expected.size()) {
        const std::size_t end = expected.find('\n', at);
        if (WriteLn(expected.substr(at, end - at).c_str()) != 0) return 1;
        at = end + 1;
      }
      if (CloseConsole() != 0) return 2;
      const itimerval never{};
      setitimer(ITIMER_REAL, &never, nullptr);
      return interruptions > 0 ? 0 : 3;
    });
    EXPECT_TRUE(run.succeeded) << (nonBlocking ? "non-blocking: " : "blocking: ") << run.status;
    EXPECT_TRUE(run.output == expected)
        << "output differs: " << run.output.size() << " of " << expected.size();
  }
}
#endif

#if defined(_WIN32)
// Output waits in the library until its buffer fills or CloseConsole: until then the pipe holds nothing.
TEST(Interface, OutputWaitsForAFullBufferOrCloseConsole) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20));
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  const auto waiting = [readEnd] {
    DWORD available = 0;
    PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
    return available;
  };
  const std::string longer(70000, 'y');
  const bool opened = OpenConsole() == 0;
  const bool wroteShort = Writes("short") == 0;
  const DWORD afterShort = waiting();
  const bool wroteLong = Writes(longer.c_str()) == 0;
  const DWORD afterLong = waiting();
  const bool closed = CloseConsole() == 0;
  const DWORD afterClose = waiting();
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  CloseHandle(writeEnd);
  CloseHandle(readEnd);
  EXPECT_TRUE(opened && wroteShort && wroteLong && closed);
  EXPECT_EQ(afterShort, 0u);
  EXPECT_GT(afterLong, 0u);
  EXPECT_LT(afterLong, 70005u);
  EXPECT_EQ(afterClose, 70005u);
}

// A pipe in no-wait mode that has no room takes nothing and still reports success: a write of nothing is a
// failed write, never tried again and again, and the console breaks and says so.
TEST(Interface, APipeThatTakesNothingBreaksTheConsole) {
  const char name[] = "\\\\.\\pipe\\telquar8-takes-nothing";
  const HANDLE server =
      CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client =
      CreateFileA(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD mode = PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, client);
  const bool opened = OpenConsole() == 0;
  const int32_t written = Writes(std::string(70000, 'n').c_str());
  const int32_t closed = CloseConsole();
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  OpenConsole();
  CloseHandle(client);
  CloseHandle(server);
  EXPECT_TRUE(opened);
  EXPECT_EQ(written, -1);
  EXPECT_EQ(closed, -1);
}

// A console is native, a pipe is not.
TEST(Interface, NativeConsoleIsTheSystemsConsole) {
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    GTEST_SKIP() << "this process has no console";
  }
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  const int16_t onConsole = InNativeConsole();
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  CloseHandle(console);
  EXPECT_NE(onConsole, 0);
  EXPECT_EQ(Capture([] { return InNativeConsole() == 0 ? 0 : 1; }).status, 0);
}

// The exit child (ExitChild.c) run as `command`, its standard output on a pipe: what reached it, and its
// exit status.
std::pair<std::string, DWORD> RunExitChild(std::string command) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return {"no pipe", 255};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION child{};
  const bool started =
      CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return {"not started", 255};
  }
  std::string output;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 255;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  CloseHandle(readEnd);
  return {output, status};
}

// What a process leaves in the buffer reaches its standard output when it ends, by return or by exit(); a
// text longer than the buffer is written whole, in order. So too while the buffer cannot be had (the
// child in unbuffered\\ has a library whose malloc refuses it): each text then goes out at once, in parts.
TEST(Interface, OutputReachesStandardOutputWholeWithOrWithoutTheBuffer) {
  std::string longText(200000, ' ');
  for (size_t n = 0; n < longText.size(); ++n) longText[n] = static_cast<char>('A' + n % 23);
  for (const char* folder : {"", "unbuffered\\"}) {
    for (const char* argument : {"return", "exit", "long"}) {
      SCOPED_TRACE(std::string(folder) + argument);
      const auto [output, status] = RunExitChild(std::string(folder) + "telquar8_exit_child.exe " + argument);
      EXPECT_EQ(status, 0u);
      const std::string expected = std::strcmp(argument, "long") == 0 ? longText : "left in the buffer\n";
      EXPECT_EQ(output.size(), expected.size());
      EXPECT_TRUE(output == expected);
    }
  }
}
#endif

// Random at the edges of its range: a single value, the two ends of int32, bounds given high first.
TEST(Interface, RandomAtTheEdgesOfItsRange) {
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  ASSERT_EQ(Randomise(3), 0);
  for (const int32_t value : {kMin, -1, 0, 1, kMax}) {
    EXPECT_EQ(Random(value, value), value);
  }
  bool sawLow = false;
  bool sawHigh = false;
  for (int n = 0; n < 400; ++n) {
    const int32_t top = Random(kMax - 1, kMax);
    const int32_t bottom = Random(kMin + 1, kMin);
    ASSERT_TRUE(top == kMax - 1 || top == kMax) << top;
    ASSERT_TRUE(bottom == kMin || bottom == kMin + 1) << bottom;
    sawLow |= bottom == kMin;
    sawHigh |= top == kMax;
  }
  EXPECT_TRUE(sawLow && sawHigh);
}

// Randomise gives 0 for every seed; a seed repeats its sequence, also after other seeds and draws.
TEST(Interface, RandomiseResultsAndRepeatableSeeds) {
  for (const int32_t seed : {INT32_MIN, -1, 1, 119, INT32_MAX}) {
    ASSERT_EQ(Randomise(seed), 0);
    const int32_t first = Random(INT32_MIN, INT32_MAX);
    const int32_t second = Random(0, 1000);
    ASSERT_EQ(Randomise(0), 0);
    Random(0, 10);
    ASSERT_EQ(Randomise(seed), 0);
    EXPECT_EQ(Random(INT32_MIN, INT32_MAX), first) << seed;
    EXPECT_EQ(Random(0, 1000), second) << seed;
  }
}

// Each text result is a block of its own: releasing one leaves the others whole.
TEST(Interface, TextResultsAreIndependentBlocks) {
  std::vector<char*> results;
  for (int value = -300; value <= 300; ++value) results.push_back(CharToHex(static_cast<int16_t>(value)));
  results.push_back(PHPDateNow("Y"));
  results.push_back(PHPDateNow(""));
  for (std::size_t n = 0; n < results.size(); n += 2) TakeText(results[n]);
  for (std::size_t n = 1; n < results.size(); n += 2) {
    const std::string text = TakeText(results[n]);
    if (n < 601) {
      char expected[8];
      std::snprintf(expected, sizeof expected, (n >= 300 && n <= 555) ? "%02X" : "%X",
                    static_cast<unsigned>(static_cast<uint16_t>(static_cast<int>(n) - 300)));
      EXPECT_EQ(text, expected) << n;
    }
  }
}

// What the process holds: on Windows its working set, elsewhere the C allocator's blocks in use.
long long MemoryInUse() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long long>(counters.WorkingSetSize);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
#endif
}

// A text result released leaves nothing of its making behind: a hundred dates of a megabyte each.
TEST(Interface, ReleasedTextResultsLeaveNoMemoryBehind) {
  const std::string format(std::size_t{1} << 20, '-');
  EXPECT_EQ(TakeText(PHPDateNow(format.c_str())), format);
  const long long before = MemoryInUse();
  for (int n = 0; n < 100; ++n) TakeText(PHPDateNow(format.c_str()));
  EXPECT_LT(MemoryInUse() - before, 32LL << 20);
}

}  // namespace
