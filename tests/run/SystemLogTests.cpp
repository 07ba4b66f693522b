// SystemLogTests.cpp: the program's own writer to the system log and to standard error, and the raw system
// calls under it. Each run of the writer is a child process that sees a folder of the test's as its /dev
// (a mount namespace of its own), so that /dev/log is a socket the test reads, and that starts with the
// writer's socket, its run's wait and its process id all fresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/LinuxCalls.h"
#include "platform/posix/SystemLog.h"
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

// --- The conversions and the signal mask of the raw calls ---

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

// In a child of its own, as the block is for good: that signal alone is blocked afterwards.
TEST(LinuxCalls, BlockForGoodBlocksThatSignalAlone) {
  for (const int signal :
       {SIGHUP, SIGINT, SIGPIPE, SIGUSR2, SIGXFSZ, SIGSYS, SIGRTMIN, SIGRTMIN + 15, SIGRTMAX}) {
    Launch launch;
    launch.body = [signal] {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      calls::BlockForGood(signal);
      sigset_t blocked;
      sigprocmask(SIG_BLOCK, nullptr, &blocked);
      int wrong = 0;
      for (int other = 1; other <= SIGRTMAX; ++other) {
        if (other == 32 || other == 33) continue;  // the C library's own, never a caller's
        if ((sigismember(&blocked, other) == 1) != (other == signal)) {
          std::printf("signal %d %s\n", other, other == signal ? "not blocked" : "blocked");
          ++wrong;
        }
      }
      return wrong == 0 ? 0 : 1;
    };
    const Outcome outcome = RunAndWait(launch);
    EXPECT_TRUE(outcome.Succeeded()) << "signal " << signal << ": " << outcome.Describe() << "\n"
                                     << outcome.out;
  }
}

// --- The system log ---

enum class LogKind { kDatagram, kStream };

// How the test's log reads.
enum class Reading {
  kAtOnce,         // each entry as it comes
  kAfterAHold,     // whatever has come, 60 ms after it came: a log briefly busy each time
  kRestartedOnce,  // as it comes, but after the first entry the socket is closed and a new one made at the
                   // same path, as a restarted daemon does
};

constexpr char kFiller[] = "the child's own filling";
constexpr auto kHold = milliseconds(60);

// A socket in a fresh folder, which the child sees as its /dev; a thread reads it as a daemon would.
class OwnLog {
 public:
  OwnLog(LogKind kind, Reading reading) : kind_(kind), reading_(reading) {
    char folderTemplate[] = "/tmp/nolvet-syslog-XXXXXX";
    folder_ = mkdtemp(folderTemplate);
    Listen();
    if (pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe to stop the log";
    reader_ = std::thread([this] { Read(); });
  }
  OwnLog(const OwnLog&) = delete;
  OwnLog& operator=(const OwnLog&) = delete;
  ~OwnLog() {
    Stop();
    if (listener_ >= 0) close(listener_);
    fs::remove_all(folder_);
  }

  [[nodiscard]] const std::string& Folder() const { return folder_; }

  // Every entry read, once the child has ended, in order, the child's filling left out.
  [[nodiscard]] std::vector<std::string> Entries() {
    Stop();
    std::vector<std::string> entries;
    for (std::string& stream : streams_) {
      size_t at = 0;
      for (size_t end; (end = stream.find('\0', at)) != std::string::npos; at = end + 1)
        entries_.push_back(stream.substr(at, end - at));
      if (at < stream.size()) entries_.push_back("an entry not ended by a NUL: " + stream.substr(at));
    }
    streams_.clear();
    for (const std::string& entry : entries_)
      if (entry != kFiller) entries.push_back(entry);
    return entries;
  }

 private:
  [[nodiscard]] bool Streams() const { return kind_ == LogKind::kStream; }

  // A new socket, made beside the old one and moved over its name: it is a file of its own, which the
  // child can tell from the old one.
  void Listen() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/log.new", folder_.c_str());
    const int fd = socket(AF_UNIX, (Streams() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (Streams() && listen(fd, 0) != 0) || rename(address.sun_path, (folder_ + "/log").c_str()) != 0)
      ADD_FAILURE() << "cannot make the test's log in " << folder_;
    if (listener_ >= 0) close(listener_);
    listener_ = fd;
  }

  // The reader stops when the pipe's writing end is closed: poll finds the reading end hung up.
  void Stop() {
    if (!reader_.joinable()) return;
    close(stop_[1]);
    reader_.join();
    close(stop_[0]);
  }

  // Reads what has come without waiting: datagrams, new connections, and what each connection sent.
  void TakeWhatHasCome() {
    char buffer[1 << 16];
    for (ssize_t n; !Streams() && (n = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
      entries_.emplace_back(buffer, static_cast<size_t>(n));
    for (int connection;
         Streams() && (connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      connections_.push_back(connection);
      streams_.emplace_back();
    }
    for (size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i] < 0) continue;
      ssize_t n = 0;
      while ((n = recv(connections_[i], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        streams_[i].append(buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) CloseConnection(i);
    }
  }

  void CloseConnection(size_t i) {
    close(connections_[i]);
    connections_[i] = -1;
  }

  [[nodiscard]] bool FirstEntryIn() const {
    for (const std::string& entry : entries_)
      if (entry != kFiller) return true;
    for (const std::string& stream : streams_)
      if (stream.find('\0') != std::string::npos) return true;
    return false;
  }

  void Read() {
    bool restarted = false;
    for (;;) {
      std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int connection : connections_)
        if (connection >= 0) watched.push_back({connection, POLLIN, 0});
      if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
      if (watched[0].revents != 0) break;
      if (reading_ == Reading::kAfterAHold) std::this_thread::sleep_for(kHold);
      TakeWhatHasCome();
      if (reading_ == Reading::kRestartedOnce && !restarted && FirstEntryIn()) {
        for (size_t i = 0; i < connections_.size(); ++i)
          if (connections_[i] >= 0) CloseConnection(i);
        Listen();
        restarted = true;
      }
    }
    TakeWhatHasCome();
    for (size_t i = 0; i < connections_.size(); ++i)
      if (connections_[i] >= 0) CloseConnection(i);
  }

  LogKind kind_;
  Reading reading_;
  std::string folder_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::vector<std::string> entries_;  // datagrams
  std::vector<int> connections_;
  std::vector<std::string> streams_;  // what each connection has sent so far
};

constexpr int kNoNamespace = 77;

// The child's own mount namespace, with the log's folder as its /dev: as root, or else in a user
// namespace of its own.
bool SeeAsDev(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    const std::string uid = "0 " + std::to_string(getuid()) + " 1";
    const std::string gid = "0 " + std::to_string(getgid()) + " 1";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    for (const auto& [file, text] : {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
                                     {"/proc/self/uid_map", uid},
                                     {"/proc/self/gid_map", gid}}) {
      const int fd = open(file, O_WRONLY | O_CLOEXEC);
      const bool written =
          fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      if (!written && std::strcmp(file, "/proc/self/setgroups") != 0) return false;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), "/dev", nullptr, MS_BIND, nullptr) == 0;
}

// What a child's run of the writer left: its outcome, and the texts of the entries the log read. Each
// entry's head is checked on the way: the priority, the local time within the run, the name and the
// child's process id, as the daemons read them.
struct LogRun {
  Outcome outcome;
  std::vector<std::string> texts;
};

LogRun RunWriter(LogKind kind, Reading reading, const std::function<int()>& body) {
  OwnLog log(kind, reading);
  Launch launch;
  // The child ends at once with its code: no exit handler (a leak checker's, say) runs in it.
  launch.body = [&]() -> int {
    const int code = SeeAsDev(log.Folder()) ? body() : kNoNamespace;
    std::fflush(nullptr);
    _exit(code);
  };
  launch.timeLimit = seconds(20);
  // The writer's own clock: time() lags it by up to a tick, and an entry stamped at the turn of a second
  // would fall outside the run.
  const auto now = [] { return static_cast<time_t>(calls::Milliseconds(CLOCK_REALTIME) / 1000); };
  const time_t from = now();
  LogRun run{RunAndWait(launch), {}};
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
  return run;
}

// The child's checks end it with the number of the first that failed, 0 when all held.
#define CHILD_CHECK(condition, code) \
  if (!(condition)) return (code)

// False where the test is skipped, having no mount namespace to run in, and its caller must return.
[[nodiscard]] bool ExpectRan(const LogRun& run) {
  if (run.outcome.ExitedWith(kNoNamespace)) {
    [] { GTEST_SKIP() << "no mount namespace to be had here"; }();
    return false;
  }
  EXPECT_TRUE(run.outcome.Succeeded()) << run.outcome.Describe() << "\n" << run.outcome.err;
  return true;
}

// Sends datagrams of its own to the log until its queue is full: the next entry has to wait.
int FillTheQueue() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  while (send(fd, kFiller, std::strlen(kFiller), 0) >= 0) {
  }
  return fd;
}

// Connects to a stream log until its backlog is full: the next connect is refused until it accepts.
void FillTheBacklog() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  for (int i = 0; i < 100; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  }
}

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
  const LogRun run = RunWriter(LogKind::kDatagram, Reading::kAfterAHold, [&row] {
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
    CHILD_CHECK(FillTheQueue() >= 0, 2);
    CHILD_CHECK(system::SendToSystemLog("the first", LOG_ERR), 3);
    CHILD_CHECK(FillTheQueue() >= 0, 4);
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
      std::this_thread::sleep_for(kHold);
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
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's slowdown of the log's threads can use up the run's half second";
#endif
  const LogRun run = RunWriter(LogKind::kStream, Reading::kAfterAHold, [] {
    FillTheBacklog();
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
  LogKind log;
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
                         ::testing::Values(Descriptors{"AllOpen", LogKind::kDatagram, {}, false},
                                           Descriptors{"InputClosed", LogKind::kDatagram, {0}, false},
                                           Descriptors{"OutputClosed", LogKind::kDatagram, {1}, false},
                                           Descriptors{"ErrorClosed", LogKind::kDatagram, {2}, false},
                                           Descriptors{"AllClosed", LogKind::kDatagram, {0, 1, 2}, false},
                                           Descriptors{"StreamAllOpen", LogKind::kStream, {}, false},
                                           Descriptors{"StreamAllClosed", LogKind::kStream, {0, 1, 2}, false},
                                           Descriptors{"InputASocket", LogKind::kDatagram, {}, true}),
                         NamedByRow());

struct LogOfKind {
  const char* name;
  LogKind log;
};

struct RestartedLog : ::testing::TestWithParam<LogOfKind> {};

// A daemon restarted between two entries has left the writer's socket unconnected (a stream's with no
// signal raised); the writer gives it up, with no descriptor left behind, and the next entry reaches the
// new socket.
TEST_P(RestartedLog, GetsTheNextEntryOnANewSocket) {
  const LogRun run = RunWriter(GetParam().log, Reading::kRestartedOnce, [] {
    signal(SIGPIPE, SIG_DFL);
    close_range(3, ~0U, 0);
    const rlimit upTo3{4, 4};
    CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &upTo3) == 0, 1);
    struct stat before {};
    CHILD_CHECK(stat("/dev/log", &before) == 0 && system::SendToSystemLog("before", LOG_ERR), 2);
    struct stat now = before;
    for (int i = 0; i < 5000 && now.st_ino == before.st_ino; ++i) {
      usleep(1000);
      stat("/dev/log", &now);
    }
    CHILD_CHECK(now.st_ino != before.st_ino, 3);
    CHILD_CHECK(system::SendToSystemLog("after", LOG_ERR), 4);
    return 0;
  });
  if (!ExpectRan(run)) return;
  EXPECT_EQ(run.texts, (std::vector<std::string>{"before", "after"}));
}

INSTANTIATE_TEST_SUITE_P(SystemLog, RestartedLog,
                         ::testing::Values(LogOfKind{"Datagram", LogKind::kDatagram},
                                           LogOfKind{"Stream", LogKind::kStream}),
                         NamedByRow());

// An entry far longer than a stream socket's buffer goes in many sends, each taking up where the last
// stopped: it reaches the log whole, in order, ended by its one NUL.
TEST(SystemLog, AStreamTakesALongEntryWholeAndInOrder) {
  std::string text(size_t{1} << 20, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const LogRun run = RunWriter(LogKind::kStream, Reading::kAtOnce, [&text] {
    CHILD_CHECK(system::SendToSystemLog(text.c_str(), LOG_INFO), 1);
    return 0;
  });
  if (!ExpectRan(run)) return;
  ASSERT_EQ(run.texts.size(), 1u);
  EXPECT_TRUE(run.texts[0] == text) << "sent " << run.texts[0].size() << " of " << text.size();
}

}  // namespace
}  // namespace nolvet::testing
