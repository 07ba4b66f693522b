// SystemLogTests.cpp: the program's own writer to the system log and to standard error, and the raw system
// calls under it, against a log daemon of the test's (tests/support/LogDaemon.h) that the writer finds at
// /dev/log in a /dev of its own (tests/support/private-dev.sh). The writer runs either in this test program
// started afresh for one test's body (its socket, its run's wait and its process id all fresh), or as the
// log probe (tests/e2e/LogProbe.cpp, tests/support/LogWriterProbe.h), driven entry by entry while the test
// restarts, fills or holds its log between two entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/RunError.h"
#include "platform/System.h"
#include "platform/posix/LinuxCalls.h"
#include "platform/posix/SystemLog.h"
#include "tests/support/LogDaemon.h"
#include "tests/support/LogWriterProbe.h"
#include "tests/support/Process.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {
namespace {

using testing::operator<<;  // the tables' rows print as their names
namespace calls = nolvet::system::calls;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A check in a child's body: the child ends with `code` when it fails.
#define CHILD_CHECK(condition, code) \
  if (!(condition)) return (code)

// --- The conversions of the raw calls, and standard error's signals ---

TEST(LinuxCalls, PollsWaitIsTheMillisecondsAsked) {
  for (int ms = 0; ms <= 200000; ++ms) {
    const timespec wait = calls::AsTimespec(ms);
    ASSERT_GE(wait.tv_nsec, 0) << ms;
    ASSERT_LT(wait.tv_nsec, 1000000000) << ms;
    ASSERT_EQ(seconds(wait.tv_sec) + nanoseconds(wait.tv_nsec), milliseconds(ms));
  }
}

TEST(LinuxCalls, AClocksReadingIsItsWholeMilliseconds) {
  for (const time_t second : {time_t{0}, time_t{1}, time_t{59}, time_t{86399}, time_t{1766100000}}) {
    std::vector<long> parts;
    for (long below = 0; below < 1000000000; below += 999) parts.push_back(below);
    for (long ms = 0; ms < 1000; ++ms)
      for (long off : {-1L, 0L, 1L, 999L, 999999L}) parts.push_back(ms * 1000000 + off);
    for (const long part : parts) {
      if (part < 0 || part >= 1000000000) continue;
      const timespec reading{second, part};
      ASSERT_EQ(calls::AsMilliseconds(reading),
                std::chrono::duration_cast<milliseconds>(seconds(second) + nanoseconds(part)).count())
          << second << " s " << part << " ns";
    }
  }
}

TEST(LinuxCalls, MillisecondsReadTheClockAsked) {
  const auto read = [](clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::duration_cast<milliseconds>(seconds(now.tv_sec) + nanoseconds(now.tv_nsec)).count();
  };
  for (const clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME}) {
    for (int i = 0; i < 1000; ++i) {
      const int64_t before = read(clock);
      const int64_t got = calls::Milliseconds(clock);
      const int64_t after = read(clock);
      ASSERT_LE(before, got) << "clock " << clock;
      ASSERT_LE(got, after) << "clock " << clock;
    }
  }
}

// Each failed call leaves its own error, made directly or through the C library: the rows in order, each
// error unlike the one before it.
TEST(LinuxCalls, AFailedCallLeavesItsOwnError) {
  struct stat status {};
  const struct {
    const char* call;
    std::function<long()> make;
    int error;
  } rows[] = {
      {"openat", [] { return calls::Open("/nonexistent/libtelquar8.so", O_RDONLY | O_CLOEXEC); }, ENOENT},
      {"ppoll", [] { return calls::Poll(nullptr, 1, 0); }, EFAULT},
      {"fstat", [&status] { return calls::FileStatus(-1, &status); }, EBADF},
      {"ppoll", [] { return calls::Poll(nullptr, 1, 0); }, EFAULT},
  };
  for (const auto& row : rows) {
    errno = 0;
    EXPECT_EQ(row.make(), -1) << row.call;
    EXPECT_EQ(calls::LastError(), row.error) << row.call;
  }
}

// Where a line to standard error goes: whether the line fails there, and the one of the two signals that a
// failed write can raise (SIGPIPE, SIGXFSZ) that the stream concerns.
struct ErrorStreamCase {
  const char* name;
  bool fails;
  int signal;
  bool (*make)();  // makes descriptor 2 that stream, in the child
};

void PrintTo(const ErrorStreamCase& stream, std::ostream* out) { *out << stream.name; }

// A pipe whose reader has gone away.
bool GoneReader() {
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[1], 2) != 2) return false;
  close(ends[0]);
  close(ends[1]);
  return true;
}

// A regular file already at the process's size limit.
bool FileAtItsSizeLimit() {
  char name[] = "/tmp/nolvet-stderr-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  unlink(name);
  const rlimit limit{16, 16};
  return write(fd, "0123456789abcdef", 16) == 16 && dup2(fd, 2) == 2 && close(fd) == 0 &&
         setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A file whose offset is at the largest its file system allows (as lseek finds it): the write fails as too
// large, and no signal is raised, there being no limit of the process's.
bool FileAtItsSystemsBound() {
  char name[] = "/tmp/nolvet-stderr-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  unlink(name);
  off_t below = 0;
  off_t above = std::numeric_limits<off_t>::max();
  while (above - below > 1) {
    const off_t middle = below + (above - below) / 2;
    (lseek(fd, middle, SEEK_SET) >= 0 ? below : above) = middle;
  }
  return lseek(fd, below, SEEK_SET) == below && dup2(fd, 2) == 2 && close(fd) == 0;
}

bool ClosedStream() { return close(2) == 0; }

bool PlainFile() {
  char name[] = "/tmp/nolvet-stderr-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  unlink(name);
  return dup2(fd, 2) == 2 && close(fd) == 0;
}

sigset_t Blocked() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return blocked;
}

// Whether `signal` is pending for this thread or its process, as the kernel shows it: read without a system
// call of the signals' own, which a test may have refused.
bool Pending(int signal) {
  std::FILE* file = std::fopen("/proc/thread-self/status", "r");
  if (file == nullptr) return false;
  unsigned long long pending = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "SigPnd:", 7) == 0 || std::strncmp(line, "ShdPnd:", 7) == 0)
      pending |= std::strtoull(line + 7, nullptr, 16);
  }
  std::fclose(file);
  return (pending >> (signal - 1) & 1) != 0;
}

// Makes the system call `number` fail with `error` in this thread, and the threads it starts, from now on.
bool RefuseCall(long number, int error) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{sizeof program / sizeof program[0], program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Whether the task (/proc/PID, or /proc/self/task/TID) is held in the system call `number`.
bool HeldIn(const std::string& task, long number) {
  std::FILE* file = std::fopen((task + "/syscall").c_str(), "r");
  if (file == nullptr) return false;
  char text[32] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  return read && std::strtol(text, nullptr, 10) == number;
}

// What the caller holds of the write's two signals when it writes a line.
struct CallersSignals {
  const char* name;
  std::vector<int> blocked;
  std::vector<int> pending;     // raised, and so pending, before the write
  bool pendingUnknown = false;  // the writer cannot read the pending signals (rt_sigpending refused)
};

struct StandardErrorSignals : ::testing::TestWithParam<ErrorStreamCase> {};

// Whether a line fails or not, the run goes on: a signal the write raised neither ends the process nor stays
// pending, and the caller's mask, dispositions and pending signals are as they were: one of the write's own
// two that the caller blocked without one pending is not left pending; one it held pending already stays
// (taken as the caller's where the writer cannot tell),
// and so do its others (SIGHUP, the last real-time signal), held pending through the write. Taking off a
// signal never waits, not even for one that the failed write did not raise after all.
TEST_P(StandardErrorSignals, LeaveTheCallersMaskAndPendingSignalsAsTheyWere) {
  const ErrorStreamCase stream = GetParam();
  const int other = stream.signal == SIGPIPE ? SIGXFSZ : SIGPIPE;
  const std::vector<CallersSignals> callers = {
      {"none blocked", {}, {}},
      {"the stream's blocked", {stream.signal}, {}},
      {"the stream's pending", {stream.signal}, {stream.signal}},
      {"both blocked, the other pending", {stream.signal, other}, {other}},
      {"the stream's pending, unknown to the writer", {stream.signal}, {stream.signal}, true},
  };
  for (const CallersSignals& caller : callers) {
    Launch launch;
    launch.timeLimit = seconds(20);
    launch.body = [&stream, &caller] {
      for (const int each : {SIGPIPE, SIGXFSZ}) signal(each, SIG_DFL);
      sigset_t mask;
      sigemptyset(&mask);
      for (const int held : {SIGUSR1, SIGHUP, SIGRTMAX}) sigaddset(&mask, held);
      for (const int blocked : caller.blocked) sigaddset(&mask, blocked);
      sigprocmask(SIG_SETMASK, &mask, nullptr);
      for (const int held : {SIGHUP, SIGRTMAX}) raise(held);
      for (const int pending : caller.pending) raise(pending);
      if (!stream.make()) return 2;
      CHILD_CHECK(!caller.pendingUnknown || RefuseCall(SYS_rt_sigpending, EPERM), 11);
      std::atomic<bool> written{false};
      std::atomic<bool> waited{false};
      // A wait of the writer's, however short, then lasts long enough for the watcher to see it.
      CHILD_CHECK(prctl(PR_SET_TIMERSLACK, 200'000'000UL, 0, 0, 0) == 0, 12);
      const std::string writer = "/proc/self/task/" + std::to_string(gettid());
      std::thread watcher([&] {
        while (!written) waited = waited || HeldIn(writer, SYS_rt_sigtimedwait);
      });
      const bool first = system::WriteToStandardError("a line");
      const bool again = system::WriteToStandardError("a line again");
      written = true;
      watcher.join();
      CHILD_CHECK(first != stream.fails, 3);
      CHILD_CHECK(again != stream.fails, 4);
      CHILD_CHECK(!waited, 10);
      // Where no log is to be had either, the entry fails as an invalid argument.
      if (stream.fails && access("/dev/log", F_OK) != 0) {
        RunError error;
        CHILD_CHECK(!system::WriteEventLog("lost", 1, EntryKind::kLibraryMissing, error), 7);
        CHILD_CHECK(error.Number() == kErrInvalidArgument, 8);
      }
      const sigset_t after = Blocked();
      for (int each = 1; each <= SIGRTMAX; ++each)
        CHILD_CHECK(sigismember(&after, each) == sigismember(&mask, each), 100 + each);
      for (const int each : {SIGPIPE, SIGXFSZ}) {
        const bool raised = std::count(caller.pending.begin(), caller.pending.end(), each) != 0;
        CHILD_CHECK(Pending(each) == raised, 5);
        struct sigaction disposition {};
        sigaction(each, nullptr, &disposition);
        CHILD_CHECK(disposition.sa_handler == SIG_DFL, 6);
      }
      CHILD_CHECK(Pending(SIGHUP) && Pending(SIGRTMAX), 9);
      return 0;
    };
    const Outcome outcome = RunAndWait(launch);
    EXPECT_TRUE(outcome.Succeeded()) << caller.name << ": " << outcome.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(
    StandardError, StandardErrorSignals,
    ::testing::Values(ErrorStreamCase{"AReaderGoneAway", true, SIGPIPE, GoneReader},
                      ErrorStreamCase{"AFileAtItsSizeLimit", true, SIGXFSZ, FileAtItsSizeLimit},
                      ErrorStreamCase{"AFileAtItsSystemsBound", true, SIGXFSZ, FileAtItsSystemsBound},
                      ErrorStreamCase{"AClosedStream", true, SIGPIPE, ClosedStream},
                      ErrorStreamCase{"AFile", false, SIGPIPE, PlainFile}),
    nolvet::testing::NamedByRow());

// --- The writer in a test program of its own ---

// Set in the test program that RunWriter starts afresh: the body runs there, and only there.
constexpr char kWriterChild[] = "NOLVET_WRITER_CHILD";
constexpr int kNoNamespace = 77;  // private-dev.sh's status where no mount namespace can be had
constexpr int kNoLogLink = 98;
constexpr int kBodyHeld = 99;  // the body's checks all held; any other status is not the body's success

// What a run of the writer left: its outcome, the texts of the entries the log read and what each stream
// connection sent. Each entry's head is checked on the way: the priority, the local time within the run,
// the name and the child's process id, as the daemons read them.
struct LogRun {
  Outcome outcome;
  std::vector<std::string> texts;
  std::vector<std::string> connections;
};

// Runs `body` in this test program started afresh under private-dev.sh, this test alone, its /dev/log a link
// to the log's socket, so that a restarted log is found at the same name, and the writer's wait stretched.
// The body's checks end it with the number of the first that failed, 0 when all held. In that program the
// call does not return.
LogRun RunWriter(LogSocket socket, Reading reading, const std::function<int()>& body) {
  if (std::getenv(kWriterChild) != nullptr) {
    const char* logAt = std::getenv("NOLVET_LOG_AT");
    const int code = logAt != nullptr && symlink(logAt, "/dev/log") == 0 ? body() : kNoLogLink;
    std::fflush(nullptr);
    _exit(code == 0 ? kBodyHeld : code);  // no exit handler (a leak checker's, say) runs
  }
  LogDaemon log(socket, reading);
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  Launch launch;
  launch.argv = {"/bin/sh", NOLVET_PRIVATE_DEV, "none", fs::read_symlink("/proc/self/exe").string(),
                 std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()};
  launch.environment = {std::string(kWriterChild) + "=1", "NOLVET_LOG_AT=" + log.Path(), kStretchedWait};
  launch.timeLimit = seconds(20);
  // The writer's own clock: time() lags it by up to a tick, and an entry stamped at the turn of a second
  // would fall outside the run.
  const auto now = [] { return static_cast<time_t>(calls::Milliseconds(CLOCK_REALTIME) / 1000); };
  const time_t from = now();
  LogRun run{RunAndWait(launch), {}, {}};
  const time_t to = now();
  for (const std::string& entry : log.Entries()) {
    const size_t close = entry.find("]: ");
    const std::string head = entry.substr(0, close == std::string::npos ? 0 : close + 3);
    bool known = false;
    for (time_t second = from; second <= to && !known; ++second) {
      tm local{};
      localtime_r(&second, &local);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
      for (const int level : {LOG_ERR, LOG_INFO})
        known = known || head == "<" + std::to_string(LOG_USER | level) + ">" + stamp + " nolvet[" +
                                     std::to_string(run.outcome.pid) + "]: ";
    }
    EXPECT_TRUE(known) << "an entry's head: " << entry.substr(0, 80);
    run.texts.push_back(entry.substr(head.size()));
  }
  run.connections = log.Connections();
  return run;
}

// False where the test is skipped, having no mount namespace to run in, and its caller must return.
[[nodiscard]] bool ExpectRan(const LogRun& run) {
  if (run.outcome.ExitedWith(kNoNamespace)) {
    [] { GTEST_SKIP() << "no mount namespace to be had here"; }();
    return false;
  }
  EXPECT_TRUE(run.outcome.ExitedWith(kBodyHeld)) << run.outcome.Describe() << "\n" << run.outcome.err;
  return true;
}

// The sockets the process holds open, as /proc names them ("socket:[inode]"). Reading the folder takes a
// descriptor of its own: the soft limit on them is raised to the hard one meanwhile.
std::string Sockets() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit raised{limit.rlim_max, limit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &raised);
  std::string names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:", 0) == 0) names += (names.empty() ? "" : " ") + target;
  }
  setrlimit(RLIMIT_NOFILE, &limit);
  return names;
}

// --- The system log ---

void Tick(int) {}

struct BusyLog {
  const char* name;
  bool interrupted;    // a handled signal comes every 5 ms, and each wait it breaks goes on
  bool inputAtItsEnd;  // standard input is a pipe whose writer has closed it, which polls as hung up
};

struct BusyDatagramLog : ::testing::TestWithParam<BusyLog> {};

// A log whose queue is full each time an entry comes, and that reads 60 ms later, gets every entry: the
// run's wait is taken off by the time waited, not used up by the first wait. An entry too long for any
// datagram is lost at once, without waiting.
TEST_P(BusyDatagramLog, GetsEveryEntryWithinTheRunsOneWait) {
  const BusyLog& row = GetParam();
  const LogRun run = RunWriter(LogSocket::kDatagram, Reading::kAfterAHold, [&row] {
    int input[2];
    CHILD_CHECK(!row.inputAtItsEnd || (pipe(input) == 0 && dup2(input[0], 0) == 0 && close(input[1]) == 0),
                6);
    if (row.interrupted) {
      struct sigaction tick {};
      tick.sa_handler = Tick;
      sigaction(SIGALRM, &tick, nullptr);
      const itimerval every{{0, 5000}, {0, 5000}};
      setitimer(ITIMER_REAL, &every, nullptr);
    }
    CHILD_CHECK(!system::SendToSystemLog(std::string(300000, 'x').c_str(), LOG_INFO), 1);
    CHILD_CHECK(FillDatagramLog("/dev/log") >= 0, 2);
    CHILD_CHECK(system::SendToSystemLog("the first", LOG_ERR), 3);
    CHILD_CHECK(FillDatagramLog("/dev/log") >= 0, 4);
    CHILD_CHECK(system::SendToSystemLog("the second", LOG_ERR), 5);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.texts, (std::vector<std::string>{"the first", "the second"}));
}

INSTANTIATE_TEST_SUITE_P(SystemLog, BusyDatagramLog,
                         ::testing::Values(BusyLog{"Quiet", false, false},
                                           BusyLog{"Interrupted", true, false},
                                           BusyLog{"InputAtItsEnd", false, true}),
                         NamedByRow());

// Fills a pipe to the brim, makes it standard error, and reads it 60 ms later, to its end.
struct BusyStandardError {
  int ends[2] = {-1, -1};
  std::string read;
  std::thread reader;

  BusyStandardError() {
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    while (write(ends[1], "f", 1) == 1) {
    }
    dup2(ends[1], 2);
    reader = std::thread([this] {
      std::this_thread::sleep_for(kLogHold);
      char buffer[1 << 16];
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<size_t>(n));
    });
  }
  BusyStandardError(const BusyStandardError&) = delete;
  BusyStandardError& operator=(const BusyStandardError&) = delete;
  // A check that fails before Line() still ends the child with its own code, not in std::terminate.
  ~BusyStandardError() {
    if (reader.joinable()) static_cast<void>(Line());
  }

  // What came after the filling, once standard error is closed.
  std::string Line() {
    close(2);
    close(ends[1]);
    if (reader.joinable()) reader.join();
    return read.substr(read.find_first_not_of('f') == std::string::npos ? read.size()
                                                                        : read.find_first_not_of('f'));
  }
};

// A stream log whose backlog is full until it accepts 60 ms later is connected to by retrying, and what is
// left of the run's wait then still covers standard error that is full for a while.
TEST(SystemLog, AStreamLogWithAFullBacklogIsRetriedWithinTheRunsWait) {
  const LogRun run = RunWriter(LogSocket::kStream, Reading::kAfterAHold, [] {
    CHILD_CHECK(!FillStreamBacklog("/dev/log").empty(), 4);
    CHILD_CHECK(system::SendToSystemLog("through a full backlog", LOG_ERR), 1);
    BusyStandardError error;
    CHILD_CHECK(system::WriteToStandardError("through a full pipe"), 2);
    CHILD_CHECK(error.Line() == "nolvet: through a full pipe\n", 3);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.texts, std::vector<std::string>{"through a full backlog"});
}

struct Descriptors {
  const char* name;
  LogSocket log;
  std::vector<int> closed;  // standard streams closed before the first entry
  bool inputASocket;        // standard input is a connected socket instead, with no bound on descriptors
};

struct FewDescriptors : ::testing::TestWithParam<Descriptors> {};

// With no descriptor above 2 open and 3 the highest allowed, the entry reaches the log; a standard stream
// that was closed stays closed (the log's socket never takes its number), and standard input that is a
// socket itself never gets the entry.
TEST_P(FewDescriptors, TheLogsSocketTakesNoStandardStream) {
  const Descriptors& row = GetParam();
  const LogRun run = RunWriter(row.log, Reading::kAtOnce, [&row] {
    close_range(3, ~0U, 0);
    int peer = -1;
    if (row.inputASocket) {
      int ends[2];
      CHILD_CHECK(socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) == 0 && dup2(ends[0], 0) == 0, 1);
      close(ends[0]);
      peer = ends[1];
    } else {
      for (const int fd : row.closed) close(fd);
      const rlimit upTo3{4, 4};
      CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &upTo3) == 0, 2);
    }
    CHILD_CHECK(system::SendToSystemLog("with few descriptors", LOG_INFO), 3);
    // The log's socket, the one descriptor above the standard streams: closed on exec, and non-blocking.
    CHILD_CHECK(fcntl(3, F_GETFD) == FD_CLOEXEC && (fcntl(3, F_GETFL) & O_NONBLOCK) != 0, 7);
    for (const int fd : row.closed) CHILD_CHECK(fcntl(fd, F_GETFD) == -1 && errno == EBADF, 4);
    char got[64];
    CHILD_CHECK(peer < 0 || (recv(peer, got, sizeof got, MSG_DONTWAIT) < 0 && errno == EAGAIN), 5);
    CHILD_CHECK(fcntl(0, F_GETFD) != -1 || !row.inputASocket, 6);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.texts, std::vector<std::string>{"with few descriptors"});
}

INSTANTIATE_TEST_SUITE_P(SystemLog, FewDescriptors,
                         ::testing::Values(Descriptors{"AllOpen", LogSocket::kDatagram, {}, false},
                                           Descriptors{"InputClosed", LogSocket::kDatagram, {0}, false},
                                           Descriptors{"OutputClosed", LogSocket::kDatagram, {1}, false},
                                           Descriptors{"ErrorClosed", LogSocket::kDatagram, {2}, false},
                                           Descriptors{"AllClosed", LogSocket::kDatagram, {0, 1, 2}, false},
                                           Descriptors{"StreamAllOpen", LogSocket::kStream, {}, false},
                                           Descriptors{
                                               "StreamAllClosed", LogSocket::kStream, {0, 1, 2}, false},
                                           Descriptors{"InputASocket", LogSocket::kDatagram, {}, true}),
                         NamedByRow());

struct RestartCase {
  const char* name;
  LogSocket log;
  bool fewDescriptors;  // no descriptor above 2 open and 3 the highest allowed
};

struct RestartedLogs : ::testing::TestWithParam<RestartCase> {};

// A daemon restarted between two entries has left the writer's socket unconnected (a stream's with no
// signal raised, SIGPIPE at its default): the writer gives it up, with no descriptor left behind, and the
// next entry reaches the new daemon on a socket opened afresh, the one after on that same socket; none goes
// to standard error. On a stream the old connection holds the first entry, the new one the next two.
TEST_P(RestartedLogs, TakeTheNextEntryOnASocketOpenedAfresh) {
  const RestartCase& row = GetParam();
  const LogRun run = RunWriter(row.log, Reading::kRestartedOnce, [&row] {
    signal(SIGPIPE, SIG_DFL);
    if (row.fewDescriptors) {
      close_range(3, ~0U, 0);
      const rlimit upTo3{4, 16};  // Sockets() alone goes past 3
      CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &upTo3) == 0, 1);
    }
    struct stat before {};
    CHILD_CHECK(stat("/dev/log", &before) == 0 && system::SendToSystemLog("before", LOG_ERR), 2);
    const std::string first = Sockets();
    struct stat now = before;
    for (int i = 0; i < 5000 && now.st_ino == before.st_ino; ++i) {
      usleep(1000);
      stat("/dev/log", &now);
    }
    CHILD_CHECK(now.st_ino != before.st_ino, 3);
    CHILD_CHECK(system::SendToSystemLog("after", LOG_ERR), 4);
    const std::string after = Sockets();
    CHILD_CHECK(system::SendToSystemLog("again", LOG_ERR), 5);
    CHILD_CHECK(Sockets() == after, 6);
    CHILD_CHECK(after != first, 7);
    CHILD_CHECK(std::count(after.begin(), after.end(), ':') == 1, 8);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.outcome.err, "");
  EXPECT_EQ(run.texts, (std::vector<std::string>{"before", "after", "again"}));
  if (row.log == LogSocket::kStream) {
    ASSERT_EQ(run.connections.size(), 2u);
    EXPECT_NE(run.connections[0].find("]: before"), std::string::npos) << run.connections[0];
    EXPECT_EQ(run.connections[0].find("]: after"), std::string::npos) << run.connections[0];
    EXPECT_NE(run.connections[1].find("]: after"), std::string::npos) << run.connections[1];
    EXPECT_NE(run.connections[1].find("]: again"), std::string::npos) << run.connections[1];
  }
}

INSTANTIATE_TEST_SUITE_P(SystemLog, RestartedLogs,
                         ::testing::Values(RestartCase{"Datagram", LogSocket::kDatagram, false},
                                           RestartCase{"Stream", LogSocket::kStream, false},
                                           RestartCase{"DatagramWithFewDescriptors", LogSocket::kDatagram,
                                                       true},
                                           RestartCase{"StreamWithFewDescriptors", LogSocket::kStream, true}),
                         NamedByRow());

// A log of neither kind (a sequenced-packet socket refuses both with EPROTOTYPE) takes no entry: the entry
// goes to standard error, and no socket is left open.
TEST(SystemLog, ALogOfNeitherKindLeavesTheEntryToStandardError) {
  const LogRun run = RunWriter(LogSocket::kDatagram, Reading::kHeld, [] {
    const sockaddr_un address = LogAddress("/dev/log");
    const int log = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    CHILD_CHECK(unlink("/dev/log") == 0 &&
                    bind(log, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    listen(log, 4) == 0,
                1);
    const std::string before = Sockets();
    CHILD_CHECK(!system::SendToSystemLog("to neither", LOG_ERR), 2);
    RunError error;
    CHILD_CHECK(system::WriteEventLog("to standard error", 1, EntryKind::kRunError, error), 3);
    CHILD_CHECK(Sockets() == before, 4);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.outcome.err, "nolvet: to standard error\n");
  EXPECT_EQ(run.texts, std::vector<std::string>{});
}

// An entry far longer than a stream socket's buffer goes in many sends, each taking up where the last
// stopped: it reaches the log whole, in order, ended by its one NUL.
TEST(SystemLog, AStreamTakesALongEntryWholeAndInOrder) {
  std::string text(size_t{1} << 20, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const LogRun run = RunWriter(LogSocket::kStream, Reading::kAtOnce, [&text] {
    CHILD_CHECK(system::SendToSystemLog(text.c_str(), LOG_INFO), 1);
    return 0;
  });
  if (!ExpectRan(run)) return;
  ASSERT_EQ(run.texts.size(), 1u);
  EXPECT_TRUE(run.texts[0] == text) << "sent " << run.texts[0].size() << " of " << text.size();
}

// --- The writer driven entry by entry (the log probe) ---

// The probe's setting that links its /dev/log to the log's socket.
std::string LogAt(const LogDaemon& log) { return "NOLVET_LOG_AT=" + log.Path(); }

// The head the local daemons expect: "<priority>Mmm dd hh:mm:ss nolvet[pid]: ", the day padded by a blank,
// the time the local one of a zone `east` seconds ahead of UTC.
std::string Head(int priority, time_t at, long east, pid_t pid) {
  const time_t local = at + east;
  tm utc{};
  gmtime_r(&local, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &utc);
  return "<" + std::to_string(priority) + ">" + stamp + " nolvet[" + std::to_string(pid) + "]: ";
}

// Whether `entry` is `text` under the head of one second from `from` to `to`.
bool HeadedWithin(const std::string& entry, const std::string& text, int priority, time_t from, time_t to,
                  long east, pid_t pid) {
  for (time_t at = from; at <= to; ++at)
    if (entry == Head(priority, at, east, pid) + text) return true;
  return false;
}

constexpr int kUserError = 8 | 3;  // facility user, level error
constexpr int kUserInfo = 8 | 6;   // facility user, level information

// Each entry is one datagram: the head, with the level its type gives, the clock's time in the local zone
// (here five and a half hours ahead of UTC) and the process's id, then the text, nothing after it.
TEST(LogEntries, CarryTheLevelTheTimeAndTheProcessInTheirHead) {
  constexpr long kEast = (5L * 60 + 30) * 60;
  LogDaemon log(LogSocket::kDatagram, Reading::kHeld);
  Probe probe({LogAt(log), "TZ=IST-5:30"});
  const time_t before = std::time(nullptr);
  EXPECT_EQ(probe.Ask("error an error"), "ok");
  EXPECT_EQ(probe.Ask("info for information"), "ok");
  const time_t after = std::time(nullptr);
  log.Pump();
  ASSERT_EQ(log.Datagrams().size(), 2u);
  EXPECT_TRUE(
      HeadedWithin(log.Datagrams()[0], "an error", kUserError, before - 1, after + 1, kEast, probe.Pid()))
      << log.Datagrams()[0];
  EXPECT_TRUE(HeadedWithin(log.Datagrams()[1], "for information", kUserInfo, before - 1, after + 1, kEast,
                           probe.Pid()))
      << log.Datagrams()[1];
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "");
}

struct ClockCase {
  const char* name;
  int year, month, day, hour, minute, second;  // UTC, the month from 1
  const char* stamp;
};

struct LogClock : ::testing::TestWithParam<ClockCase> {};

// Every month by its English name, the day padded by a blank below 10, the time in two-digit fields.
TEST_P(LogClock, StampsTheEntryWithTheMonthDayAndTime) {
  const ClockCase& clock = GetParam();
  tm at{};
  at.tm_year = clock.year - 1900;
  at.tm_mon = clock.month - 1;
  at.tm_mday = clock.day;
  at.tm_hour = clock.hour;
  at.tm_min = clock.minute;
  at.tm_sec = clock.second;
  LogDaemon log(LogSocket::kDatagram, Reading::kHeld);
  Probe probe({LogAt(log), "NOLVET_CLOCK_AT=" + std::to_string(timegm(&at))});
  EXPECT_EQ(probe.Ask("error stamped"), "ok");
  log.Pump();
  EXPECT_EQ(log.Datagrams(), std::vector<std::string>{"<11>" + std::string(clock.stamp) + " nolvet[" +
                                                      std::to_string(probe.Pid()) + "]: stamped"});
}

INSTANTIATE_TEST_SUITE_P(LogEntries, LogClock,
                         ::testing::Values(ClockCase{"January", 2026, 1, 5, 9, 5, 7, "Jan  5 09:05:07"},
                                           ClockCase{"February", 2027, 2, 28, 23, 59, 59, "Feb 28 23:59:59"},
                                           ClockCase{"March", 2025, 3, 1, 0, 0, 0, "Mar  1 00:00:00"},
                                           ClockCase{"April", 2026, 4, 10, 12, 45, 30, "Apr 10 12:45:30"},
                                           ClockCase{"May", 2026, 5, 31, 3, 2, 1, "May 31 03:02:01"},
                                           ClockCase{"June", 2026, 6, 15, 18, 30, 0, "Jun 15 18:30:00"},
                                           ClockCase{"July", 2026, 7, 9, 9, 9, 9, "Jul  9 09:09:09"},
                                           ClockCase{"August", 2026, 8, 20, 20, 10, 20, "Aug 20 20:10:20"},
                                           ClockCase{"September", 2026, 9, 30, 10, 0, 0, "Sep 30 10:00:00"},
                                           ClockCase{"October", 2026, 10, 11, 11, 11, 11, "Oct 11 11:11:11"},
                                           ClockCase{"November", 2026, 11, 2, 21, 4, 5, "Nov  2 21:04:05"},
                                           ClockCase{"December", 2026, 12, 31, 23, 59, 59,
                                                     "Dec 31 23:59:59"}),
                         nolvet::testing::NamedByRow());

struct LookUpCase {
  const char* name;
  const char* refused;  // the C library functions that the writer's look-up does not find
  const char* stamp;
};

struct LogLookUps : ::testing::TestWithParam<LookUpCase> {};

// The functions that only an entry needs are looked up at the first one; one that is not found leaves its
// part of the head unknown, and the entry goes to the log all the same: without the local time the time is
// all zeros, without the clock (and its waits) the time is the epoch's.
TEST_P(LogLookUps, WriteTheEntryWithWhatCouldNotBeFoundUnknown) {
#if defined(NOLVET_SANITIZE)
  GTEST_SKIP() << "the sanitizer's runtime needs the loader's own dlsym";
#endif
  LogDaemon log(LogSocket::kDatagram, Reading::kHeld);
  Probe probe(
      {LogAt(log), "NOLVET_CLOCK_AT=1766100000", std::string("NOLVET_PROBE_REFUSE=") + GetParam().refused});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  EXPECT_EQ(probe.Ask("info second"), "ok");
  log.Pump();
  const std::string tail = std::string(GetParam().stamp) + " nolvet[" + std::to_string(probe.Pid()) + "]: ";
  EXPECT_EQ(log.Datagrams(), (std::vector<std::string>{"<11>" + tail + "first", "<14>" + tail + "second"}));
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    LogEntries, LogLookUps,
    ::testing::Values(LookUpCase{"WithoutTheLocalTime", "localtime_r", "Jan  0 00:00:00"},
                      LookUpCase{"WithoutTheClock", "syscall", "Jan  1 00:00:00"},
                      LookUpCase{"WithoutEither", "syscall,localtime_r", "Jan  0 00:00:00"}),
    nolvet::testing::NamedByRow());

struct StalledCase {
  const char* name;
  LogSocket log;
  bool clockFoundLate;       // the first entry's look-up of the clock and its waits finds nothing
  const char* waitsAtFirst;  // the waits had by the first entry, as the probe counts them: "COUNT MS"
};

struct StalledLogs : ::testing::TestWithParam<StalledCase> {};

// A log that never reads holds up the run once, for its half second in the whole run: a full datagram queue
// for one wait of it all, a full stream backlog for one connect every 10 ms until it is spent. Each entry
// goes to standard error, and the next is not waited for. Where the clock was not found, the first entry
// could not wait, and left the whole wait to the next.
TEST_P(StalledLogs, HoldTheRunOnceForTheRunsWait) {
  const StalledCase& row = GetParam();
#if defined(NOLVET_SANITIZE)
  if (row.clockFoundLate) GTEST_SKIP() << "the sanitizer's runtime needs the loader's own dlsym";
#endif
  LogDaemon log(row.log, Reading::kStalled);
  Probe probe({LogAt(log), "NOLVET_WAITS_COUNTED=1",
               std::string("NOLVET_PROBE_REFUSE=") + (row.clockFoundLate ? "syscall" : "")});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  EXPECT_EQ(probe.Ask("waits"), row.waitsAtFirst);
  EXPECT_EQ(probe.Ask("refuse"), "ok");
  EXPECT_EQ(probe.Ask("error second"), "ok");
  EXPECT_EQ(probe.Ask("waits"), row.log == LogSocket::kStream ? "50 500" : "1 500");
  EXPECT_EQ(probe.Ask("error third"), "ok");
  EXPECT_EQ(probe.Ask("waits"), row.log == LogSocket::kStream ? "50 500" : "1 500");
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "nolvet: first\nnolvet: second\nnolvet: third\n");
  EXPECT_EQ(log.Entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LogEntries, StalledLogs,
                         ::testing::Values(StalledCase{"Datagram", LogSocket::kDatagram, false, "1 500"},
                                           StalledCase{"Stream", LogSocket::kStream, false, "50 500"},
                                           StalledCase{"StreamWithTheClockFoundLate", LogSocket::kStream,
                                                       true, "0 0"}),
                         nolvet::testing::NamedByRow());

// On a stream the entries follow one another on the one connection, each ended by a NUL and nothing else;
// so too after an entry went to standard error before the daemon started.
TEST(LogEntries, FollowOneAnotherOnAStreamEachEndedByANul) {
  LogDaemon log(LogSocket::kStream, Reading::kHeld, false);
  Probe probe({LogAt(log), "NOLVET_CLOCK_AT=1766100000"});  // Dec 18 23:20:00
  const std::string early = "before the daemon started, on standard error";
  EXPECT_EQ(probe.Ask("error " + early), "ok");
  log.Open();
  for (const char* command : {"error first", "info second", "error third"})
    EXPECT_EQ(probe.Ask(command), "ok");
  log.Pump();
  const std::string pid = std::to_string(probe.Pid());
  using namespace std::string_literals;
  EXPECT_EQ(log.Connections(), std::vector<std::string>{"<11>Dec 18 23:20:00 nolvet["s + pid + "]: first\0"s +
                                                        "<14>Dec 18 23:20:00 nolvet[" + pid + "]: second\0"s +
                                                        "<11>Dec 18 23:20:00 nolvet[" + pid + "]: third\0"s});
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "nolvet: " + early + "\n");
}

// The texts of the entries a log took, the heads taken off (the NUL too, on a stream).
std::vector<std::string> Texts(const std::vector<std::string>& entries) {
  std::vector<std::string> texts;
  for (const std::string& entry : entries) {
    const size_t head = entry.find("]: ");
    texts.push_back(head == std::string::npos ? entry : entry.substr(head + 3));
    if (!texts.back().empty() && texts.back().back() == '\0') texts.back().pop_back();
  }
  return texts;
}

struct FullCase {
  const char* name;
  bool stalled;  // the daemon's queue is full; otherwise the entry is too large for a datagram
};

struct FullDatagramLogs : ::testing::TestWithParam<FullCase> {};

// A datagram log that cannot take one entry only for its size or a full queue keeps the probe's socket:
// that entry goes to standard error, and the next reaches the log on the same socket.
TEST_P(FullDatagramLogs, LeaveTheEntryToStandardErrorAndKeepTheSocket) {
  constexpr size_t kOversized = 400000;
  LogDaemon log(LogSocket::kDatagram, Reading::kHeld);
  Probe probe({LogAt(log)});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  log.Pump();
  const std::string socket = probe.Ask("sockets");
  if (GetParam().stalled) log.Fill();
  EXPECT_EQ(probe.Ask(GetParam().stalled ? "error not taken" : "error-x " + std::to_string(kOversized)),
            "ok");
  EXPECT_EQ(probe.Ask("sockets"), socket);
  log.Pump();
  EXPECT_EQ(probe.Ask("error next"), "ok");
  EXPECT_EQ(probe.Ask("sockets"), socket);
  log.Pump();
  EXPECT_EQ(Texts(log.Datagrams()), (std::vector<std::string>{"first", "next"}));
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(),
            GetParam().stalled ? "nolvet: not taken\n" : "nolvet: " + std::string(kOversized, 'x') + "\n");
}

INSTANTIATE_TEST_SUITE_P(LogEntries, FullDatagramLogs,
                         ::testing::Values(FullCase{"Oversized", false}, FullCase{"Stalled", true}),
                         nolvet::testing::NamedByRow());

// A stream log that stops reading in the middle of an entry holds a part of it: the connection is given up
// and the entry goes to standard error; the next entry opens a new connection, where it stands whole.
TEST(LogEntries, AStreamThatStopsReadingMidEntryIsLeftForANewConnection) {
  constexpr size_t kLarge = 4 << 20;  // more than a socket's buffers hold
  LogDaemon log(LogSocket::kStream, Reading::kHeld);
  Probe probe({LogAt(log)});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  log.Pump();
  EXPECT_EQ(probe.Ask("error-x " + std::to_string(kLarge)), "ok");
  log.Pump();
  EXPECT_EQ(probe.Ask("error next"), "ok");
  log.Pump();
  ASSERT_EQ(log.Connections().size(), 2u);
  const std::string& first = log.Connections()[0];
  const size_t firstEnd = first.find('\0');
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(Texts({first.substr(0, firstEnd + 1)}), std::vector<std::string>{"first"});
  const std::string part = first.substr(firstEnd + 1);
  EXPECT_EQ(part.find('\0'), std::string::npos) << "the part of the large entry is ended";
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), kLarge);
  EXPECT_EQ(Texts({log.Connections()[1]}), std::vector<std::string>{"next"});
  EXPECT_EQ(log.Connections()[1].back(), '\0');
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "nolvet: " + std::string(kLarge, 'x') + "\n");
}

// Without a log, a line longer than a non-blocking standard error's pipe holds is written in parts: the
// pipe fills, the rest waits until it is read, and the line arrives whole, its last byte alone.
TEST(StandardError, ANonBlockingPipeThatFillsGetsTheRestOfTheLineOnceRead) {
  // Standard output closed: the wait is for standard error alone.
  Probe probe({"NOLVET_NONBLOCKING_STDERR=1", "NOLVET_ANSWERS_APART=1", kStretchedWait},
              ErrorStream::kHeldPipe);
  const int pipe = probe.ErrorPipe();
  ASSERT_EQ(fcntl(pipe, F_SETPIPE_SZ, 1 << 16), 1 << 16);
  const std::string line = "nolvet: " + std::string((1 << 16) - 8, 'x') + "\n";  // one byte over
  probe.Tell("error-x " + std::to_string((1 << 16) - 8));
  int queued = 0;
  for (int tries = 0; tries < kAnswerWaitMs && queued < (1 << 16); ++tries) {
    ASSERT_EQ(ioctl(pipe, FIONREAD, &queued), 0);
    if (queued < (1 << 16)) usleep(1000);
  }
  EXPECT_EQ(queued, 1 << 16) << "the first part does not fill the pipe";
  // Read at once; the rest follows within the probe's wait, or never.
  std::string got;
  char chunk[1 << 16];
  while (got.size() < line.size()) {
    pollfd watch{pipe, POLLIN, 0};
    if (poll(&watch, 1, 5000) != 1) break;
    const ssize_t n = read(pipe, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(probe.Answer(), "ok");
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(got.size(), line.size());
  EXPECT_TRUE(got == line) << "the line arrived changed";
}

volatile sig_atomic_t interrupted = 0;

// A blocking standard error held full, and a signal whose handler does not ask for calls to be made again:
// the write ends with nothing written, and the line is written again, whole, once the pipe is read.
TEST(StandardError, AWriteThatASignalEndsIsMadeAgain) {
  Launch launch;
  launch.timeLimit = seconds(20);
  launch.body = [] {
    int ends[2];
    CHILD_CHECK(pipe2(ends, O_CLOEXEC) == 0 && dup2(ends[1], 2) == 2, 2);
    close(ends[1]);
    CHILD_CHECK(fcntl(2, F_SETFL, O_NONBLOCK) == 0, 3);
    const std::string filler(4096, 'f');
    while (write(2, filler.data(), filler.size()) > 0) {
    }
    CHILD_CHECK(fcntl(2, F_SETFL, 0) == 0, 4);
    struct sigaction action {};
    action.sa_handler = [](int) { interrupted = 1; };
    CHILD_CHECK(sigaction(SIGUSR1, &action, nullptr) == 0, 5);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    CHILD_CHECK(pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr) == 0, 6);
    const pid_t writer = gettid();
    std::string got;
    bool held = false;
    std::thread reader([&] {
      const std::string task = "/proc/self/task/" + std::to_string(writer);
      for (int tries = 0; tries < 10000 && !held; ++tries) {
        held = HeldIn(task, SYS_write);
        if (!held) usleep(1000);
      }
      if (held) syscall(SYS_tgkill, getpid(), writer, SIGUSR1);
      for (int tries = 0; tries < 10000 && interrupted == 0; ++tries) usleep(1000);
      char chunk[4096];
      for (ssize_t n = 1; n > 0;) {  // to the end: the writer closes the pipe once its line is had
        n = read(ends[0], chunk, sizeof chunk);
        if (n > 0) got.append(chunk, static_cast<size_t>(n));
      }
    });
    const bool written = system::WriteToStandardError("interrupted");
    close(2);
    reader.join();
    CHILD_CHECK(held && interrupted != 0, 7);
    CHILD_CHECK(written, 8);
    CHILD_CHECK(got.size() > filler.size() && got.find_first_not_of('f') == got.size() - 20, 9);
    CHILD_CHECK(got.compare(got.size() - 20, 20, "nolvet: interrupted\n") == 0, 10);
    return 0;
  };
  const Outcome outcome = RunAndWait(launch);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
}

struct SentSignal {
  const char* name;
  int signal;  // sent to the probe while its line waits; 0 for none
};

struct NeverReadStandardError : ::testing::TestWithParam<SentSignal> {};

// A non-blocking standard error that is never read holds up the run once, for the log's half second in the
// whole run: the line that does not fit is given up, and so is the next, and the probe goes on. A SIGPIPE or
// SIGXFSZ that another process sends meanwhile (the wait then ended by the reader going away) is no failed
// write's: it stays, and ends the probe once the mask is put back.
TEST_P(NeverReadStandardError, GivesTheLineUpAndLeavesASignalSentMeanwhile) {
  const int sent = GetParam().signal;
  std::vector<std::string> settings = {"NOLVET_NONBLOCKING_STDERR=1"};
  if (sent != 0) settings.emplace_back(kStretchedWait);
  Probe probe(settings, ErrorStream::kHeldPipe);
  probe.Tell("error-x 100000");
  if (sent != 0) {
    const std::string task = "/proc/" + std::to_string(probe.Pid());
    for (int tries = 0; tries < kAnswerWaitMs && !HeldIn(task, SYS_ppoll) && !probe.Answered(0); ++tries)
      usleep(1000);
    ASSERT_TRUE(HeldIn(task, SYS_ppoll)) << "the line was not waited for";
    kill(probe.Pid(), sent);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(dup2(nothing, probe.ErrorPipe()), probe.ErrorPipe());  // the pipe's reader gone
    close(nothing);
    const int status = probe.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << status;
    return;
  }
  EXPECT_EQ(probe.Answer(), "failed");
  EXPECT_EQ(probe.Ask("error short"), "failed");
  const int status = probe.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(StandardError, NeverReadStandardError,
                         ::testing::Values(SentSignal{"NoSignal", 0}, SentSignal{"SigpipeSent", SIGPIPE},
                                           SentSignal{"SigxfszSent", SIGXFSZ}),
                         nolvet::testing::NamedByRow());

// A reader of standard error that has gone away fails each line but does not end the run, which leaves
// SIGPIPE unblocked as it found it.
TEST(StandardError, AReaderThatHasGoneAwayFailsTheLinesAndLeavesSigpipeAsItWas) {
  Probe probe({}, ErrorStream::kGoneReader);
  EXPECT_EQ(probe.Ask("sigpipe"), "unblocked");
  EXPECT_EQ(probe.Ask("error first"), "failed");
  EXPECT_EQ(probe.Ask("error second"), "failed");
  EXPECT_EQ(probe.Ask("sigpipe"), "unblocked");
  const int status = probe.Finish();
  EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A line that standard error refuses outright, its reader gone, spends none of the run's wait: a log that
// is full at the next entry is still waited for, and takes the entry once read.
TEST(StandardError, AReaderThatHasGoneAwayLeavesTheRunsWaitToTheLog) {
  LogDaemon log(LogSocket::kDatagram, Reading::kHeld, false);
  Probe probe({LogAt(log), kStretchedWait}, ErrorStream::kGoneReader);
  EXPECT_EQ(probe.Ask("error no log yet"), "failed");
  log.Open();
  log.Fill();
  probe.Tell("error waited for");
  bool read = false;
  for (int tries = 0; tries < kAnswerWaitMs && !probe.Answered(1); ++tries) {
    if (read || !HeldIn("/proc/" + std::to_string(probe.Pid()), SYS_ppoll)) continue;
    log.Pump();
    read = true;
  }
  EXPECT_TRUE(read) << "the entry was not waited for";
  EXPECT_EQ(probe.Answer(), "ok");
  log.Pump();
  EXPECT_EQ(Texts(log.Datagrams()), std::vector<std::string>{"waited for"});
}

}  // namespace
}  // namespace nolvet::testing
