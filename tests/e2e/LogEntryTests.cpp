// LogEntryTests.cpp: the program's own writer to the system log and to standard error, byte for byte, driven
// entry by entry through the log probe (tests/e2e/LogProbe.cpp) in a /dev of its own: the head of each
// entry, a stream's framing, a log daemon that restarts or fills between two entries, and a standard error
// that fills or whose reader has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestNames.h"

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names

// Long enough for a probe that is held up by its log to be taken for hung, not for slow.
constexpr int kAnswerWaitMs = 20000;

// What the probe's standard error is.
enum class ErrorStream {
  kFile,        // a deleted temporary file, read once the probe has ended
  kHeldPipe,    // a pipe whose reading end the test reads when it chooses (Probe::ErrorPipe)
  kGoneReader,  // a pipe whose reading end is closed before the probe starts
};

// The log probe, run under tests/support/private-dev.sh with no /dev/log of the machine's, its local time
// UTC unless the settings give it a TZ.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& settings, ErrorStream error = ErrorStream::kFile) {
    int in[2];
    int out[2];
    int err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipes for the probe";
    if (error == ErrorStream::kFile) {
      char name[] = "/tmp/nolvet-probe-err-XXXXXX";
      err[1] = mkostemp(name, O_CLOEXEC);
      unlink(name);
      err[0] = dup(err[1]);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the probe's standard error";
    }
    if (error == ErrorStream::kGoneReader) {
      close(err[0]);
      err[0] = -1;
    }
    std::vector<std::string> environment = settings;
    const auto set = [&environment](const std::string& name, const std::string& value) {
      for (const std::string& entry : environment)
        if (entry.rfind(name + "=", 0) == 0) return;
      environment.push_back(name + "=" + value);
    };
    set("PATH", "/usr/bin:/bin");
    set("TZ", "UTC0");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) set(name, value);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string script = NOLVET_PRIVATE_DEV;
    std::string none = "none";
    std::string probe = NOLVET_LOG_PROBE;
    char* const argv[] = {shell.data(), script.data(), none.data(), probe.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(in[0], 0) != 0 || dup2(out[1], 1) != 1 || dup2(err[1], 2) != 2) _exit(125);
      // As a web server starts a program: SIGPIPE as the system leaves it, nothing blocked.
      signal(SIGPIPE, SIG_DFL);
      sigset_t none_blocked;
      sigemptyset(&none_blocked);
      sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    kind_ = error;
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (pid_ > 0) static_cast<void>(Finish());
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] int ErrorPipe() const { return err_; }

  // Gives the command to the probe without waiting for its answer.
  void Tell(const std::string& command) const {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      ADD_FAILURE() << "the probe did not take " << command.substr(0, 40);
  }

  // The probe's answer to the last command; empty, the probe killed, when none comes in time.
  [[nodiscard]] std::string Answer() {
    for (;;) {
      const size_t end = answers_.find('\n');
      if (end != std::string::npos) {
        std::string answer = answers_.substr(0, end);
        answers_.erase(0, end + 1);
        return answer;
      }
      pollfd watch{out_, POLLIN, 0};
      const int ready = poll(&watch, 1, kAnswerWaitMs);
      if (ready < 0 && errno == EINTR) continue;
      char chunk[4096];
      const ssize_t got = ready > 0 ? read(out_, chunk, sizeof chunk) : -1;
      if (got <= 0) {
        ADD_FAILURE() << (ready == 0 ? "the probe gave no answer in time"
                                     : "the probe ended without an answer");
        if (ready == 0) kill(pid_, SIGKILL);
        return "";
      }
      answers_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Whether an answer has come, or comes within `ms`.
  [[nodiscard]] bool Answered(int ms) const {
    pollfd watch{out_, POLLIN, 0};
    return answers_.find('\n') != std::string::npos || poll(&watch, 1, ms) == 1;
  }

  [[nodiscard]] std::string Ask(const std::string& command) {
    Tell(command);
    return Answer();
  }

  // Ends the probe's input and waits for its end: its wait status.
  [[nodiscard]] int Finish() {
    close(in_);
    in_ = -1;
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  // All the probe wrote to standard error, once it has ended.
  [[nodiscard]] std::string ErrorText() const {
    std::string text;
    if (kind_ != ErrorStream::kFile) return text;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t got = pread(err_, chunk, sizeof chunk, at);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ErrorStream kind_ = ErrorStream::kFile;
  std::string answers_;
};

enum class LogType { kDatagram, kStream };

// A log daemon of the test's own at a path that the probe's /dev/log links to. It reads only when the test
// pumps it, between two of the probe's commands, and can be restarted as a daemon is: the old socket closed,
// a new one bound at the same path.
class Daemon {
 public:
  // Not yet `open`, the path stands empty until Open.
  explicit Daemon(LogType type, bool open = true) : type_(type) {
    char folderTemplate[] = "/tmp/nolvet-logd-XXXXXX";
    folder_ = mkdtemp(folderTemplate);
    path_ = folder_ + "/log";
    if (open) Open();
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    Stop();
    std::filesystem::remove_all(folder_);
  }

  [[nodiscard]] std::string Setting() const { return "NOLVET_LOG_AT=" + path_; }

  // Reads all that has come: each datagram an entry; on a stream, what each connection has sent.
  void Pump() {
    char buffer[1 << 16];
    if (type_ == LogType::kDatagram) {
      for (ssize_t n; (n = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
        datagrams.emplace_back(buffer, static_cast<size_t>(n));
      return;
    }
    for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
      connections_.push_back(fd);
      streams.emplace_back();
    }
    for (size_t i = 0; i < connections_.size(); ++i)
      for (ssize_t n; connections_[i] >= 0 && (n = read(connections_[i], buffer, sizeof buffer)) > 0;)
        streams[i].append(buffer, static_cast<size_t>(n));
  }

  // As a daemon's restart: everything read, the old socket and its connections closed, a new one in place.
  void Restart() {
    Pump();
    Stop();
    Open();
  }

  // Fills the datagram queue with entries of the test's own, which Pump leaves out.
  void Fill() {
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address();
    if (connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot reach the test's log";
    while (send(sender, kFiller, sizeof kFiller - 1, 0) >= 0) {
    }
    close(sender);
  }

  void PumpWithoutFillers() {
    Pump();
    datagrams.erase(std::remove(datagrams.begin(), datagrams.end(), kFiller), datagrams.end());
  }

  // Binds the socket at the path, as a daemon starts.
  void Open() {
    listener_ = socket(AF_UNIX, (type_ == LogType::kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address();
    unlink(path_.c_str());
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type_ == LogType::kStream && listen(listener_, 16) != 0))
      ADD_FAILURE() << "cannot make the test's log at " << path_;
    fcntl(listener_, F_SETFL, O_NONBLOCK);
  }

  std::vector<std::string> datagrams;  // every datagram, over all restarts
  std::vector<std::string> streams;    // what each connection sent, in the order they were accepted

 private:
  static constexpr char kFiller[] = "the test's own filling";

  // The path is short: a folder of /tmp and "log".
  [[nodiscard]] sockaddr_un Address() const {
    sockaddr_un address{AF_UNIX, {}};
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
  }

  void Stop() {
    for (int& fd : connections_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

  LogType type_;
  std::string folder_;
  std::string path_;
  int listener_ = -1;
  std::vector<int> connections_;  // parallel to `streams`; -1 once closed
};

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
  Daemon log(LogType::kDatagram);
  Probe probe({log.Setting(), "TZ=IST-5:30"});
  const time_t before = std::time(nullptr);
  EXPECT_EQ(probe.Ask("error an error"), "ok");
  EXPECT_EQ(probe.Ask("info for information"), "ok");
  const time_t after = std::time(nullptr);
  log.Pump();
  ASSERT_EQ(log.datagrams.size(), 2u);
  EXPECT_TRUE(
      HeadedWithin(log.datagrams[0], "an error", kUserError, before - 1, after + 1, kEast, probe.Pid()))
      << log.datagrams[0];
  EXPECT_TRUE(
      HeadedWithin(log.datagrams[1], "for information", kUserInfo, before - 1, after + 1, kEast, probe.Pid()))
      << log.datagrams[1];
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
  Daemon log(LogType::kDatagram);
  Probe probe({log.Setting(), "NOLVET_CLOCK_AT=" + std::to_string(timegm(&at))});
  EXPECT_EQ(probe.Ask("error stamped"), "ok");
  log.Pump();
  EXPECT_EQ(log.datagrams, std::vector<std::string>{"<11>" + std::string(clock.stamp) + " nolvet[" +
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

// On a stream the entries follow one another on the one connection, each ended by a NUL and nothing else;
// so too after an entry went to standard error before the daemon started.
TEST(LogEntries, FollowOneAnotherOnAStreamEachEndedByANul) {
  Daemon log(LogType::kStream, false);
  Probe probe({log.Setting(), "NOLVET_CLOCK_AT=1766100000"});  // Dec 18 23:20:00
  const std::string early = "before the daemon started, on standard error";
  EXPECT_EQ(probe.Ask("error " + early), "ok");
  log.Open();
  for (const char* command : {"error first", "info second", "error third"})
    EXPECT_EQ(probe.Ask(command), "ok");
  log.Pump();
  const std::string pid = std::to_string(probe.Pid());
  using namespace std::string_literals;
  EXPECT_EQ(log.streams, std::vector<std::string>{"<11>Dec 18 23:20:00 nolvet["s + pid + "]: first\0"s +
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

struct RestartCase {
  const char* name;
  LogType type;
};

struct RestartedLogs : ::testing::TestWithParam<RestartCase> {};

// A daemon restarted between two entries has left the probe's socket unconnected: the next entry reaches
// the new daemon on a socket opened afresh, the one after on that same socket, and none goes to standard
// error.
TEST_P(RestartedLogs, TakeTheNextEntryOnASocketOpenedAfresh) {
  Daemon log(GetParam().type);
  Probe probe({log.Setting()});
  EXPECT_EQ(probe.Ask("error before"), "ok");
  const std::string before = probe.Ask("sockets");
  log.Restart();
  EXPECT_EQ(probe.Ask("error after"), "ok");
  const std::string after = probe.Ask("sockets");
  EXPECT_EQ(probe.Ask("error again"), "ok");
  EXPECT_EQ(probe.Ask("sockets"), after);
  EXPECT_NE(after, before);
  EXPECT_EQ(std::count(after.begin(), after.end(), ':'), 1) << after;
  log.Pump();
  if (GetParam().type == LogType::kDatagram) {
    EXPECT_EQ(Texts(log.datagrams), (std::vector<std::string>{"before", "after", "again"}));
  } else {
    ASSERT_EQ(log.streams.size(), 2u);
    EXPECT_EQ(Texts({log.streams[0]}), std::vector<std::string>{"before"});
    EXPECT_NE(log.streams[1].find("]: after"), std::string::npos) << log.streams[1];
    EXPECT_NE(log.streams[1].find("]: again"), std::string::npos) << log.streams[1];
  }
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(LogEntries, RestartedLogs,
                         ::testing::Values(RestartCase{"Datagram", LogType::kDatagram},
                                           RestartCase{"Stream", LogType::kStream}),
                         nolvet::testing::NamedByRow());

struct FullCase {
  const char* name;
  bool stalled;  // the daemon's queue is full; otherwise the entry is too large for a datagram
};

struct FullDatagramLogs : ::testing::TestWithParam<FullCase> {};

// A datagram log that cannot take one entry only for its size or a full queue keeps the probe's socket:
// that entry goes to standard error, and the next reaches the log on the same socket.
TEST_P(FullDatagramLogs, LeaveTheEntryToStandardErrorAndKeepTheSocket) {
  constexpr size_t kOversized = 400000;
  Daemon log(LogType::kDatagram);
  Probe probe({log.Setting()});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  log.Pump();
  const std::string socket = probe.Ask("sockets");
  if (GetParam().stalled) log.Fill();
  EXPECT_EQ(probe.Ask(GetParam().stalled ? "error not taken" : "error-x " + std::to_string(kOversized)),
            "ok");
  EXPECT_EQ(probe.Ask("sockets"), socket);
  log.PumpWithoutFillers();
  EXPECT_EQ(probe.Ask("error next"), "ok");
  EXPECT_EQ(probe.Ask("sockets"), socket);
  log.Pump();
  EXPECT_EQ(Texts(log.datagrams), (std::vector<std::string>{"first", "next"}));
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
  Daemon log(LogType::kStream);
  Probe probe({log.Setting()});
  EXPECT_EQ(probe.Ask("error first"), "ok");
  log.Pump();
  EXPECT_EQ(probe.Ask("error-x " + std::to_string(kLarge)), "ok");
  log.Pump();
  EXPECT_EQ(probe.Ask("error next"), "ok");
  log.Pump();
  ASSERT_EQ(log.streams.size(), 2u);
  const std::string& first = log.streams[0];
  const size_t firstEnd = first.find('\0');
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(Texts({first.substr(0, firstEnd + 1)}), std::vector<std::string>{"first"});
  const std::string part = first.substr(firstEnd + 1);
  EXPECT_EQ(part.find('\0'), std::string::npos) << "the part of the large entry is ended";
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), kLarge);
  EXPECT_EQ(Texts({log.streams[1]}), std::vector<std::string>{"next"});
  EXPECT_EQ(log.streams[1].back(), '\0');
  EXPECT_TRUE(WIFEXITED(probe.Finish()));
  EXPECT_EQ(probe.ErrorText(), "nolvet: " + std::string(kLarge, 'x') + "\n");
}

// Without a log, a line longer than a non-blocking standard error's pipe holds is written in parts: the
// pipe fills, the rest waits until it is read, and the line arrives whole, its last byte alone.
TEST(StandardError, ANonBlockingPipeThatFillsGetsTheRestOfTheLineOnceRead) {
  // Standard output closed: the wait is for standard error alone.
  Probe probe({"NOLVET_NONBLOCKING_STDERR=1", "NOLVET_ANSWERS_APART=1"}, ErrorStream::kHeldPipe);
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

// A non-blocking standard error that is never read holds up the run once, for the log's half second in the
// whole run: the line that does not fit is given up, and so is the next, and the probe goes on.
TEST(StandardError, ANonBlockingPipeNeverReadIsGivenUp) {
  Probe probe({"NOLVET_NONBLOCKING_STDERR=1"}, ErrorStream::kHeldPipe);
  EXPECT_EQ(probe.Ask("error-x 100000"), "failed");
  EXPECT_EQ(probe.Ask("error short"), "failed");
  const int status = probe.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A reader of standard error that has gone away fails each line but does not end the run: SIGPIPE, not
// blocked when the probe starts, is blocked from the first line on, and the probe ends normally.
TEST(StandardError, AReaderThatHasGoneAwayFailsTheLinesAndLeavesSigpipeBlocked) {
  Probe probe({}, ErrorStream::kGoneReader);
  EXPECT_EQ(probe.Ask("sigpipe"), "unblocked");
  EXPECT_EQ(probe.Ask("error first"), "failed");
  EXPECT_EQ(probe.Ask("error second"), "failed");
  EXPECT_EQ(probe.Ask("sigpipe"), "blocked");
  const int status = probe.Finish();
  EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Whether the process is held in poll(2), where the log's writer waits.
bool WaitingInPoll(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (file == nullptr) return false;
  char text[32] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  return read && std::strtol(text, nullptr, 10) == SYS_ppoll;
}

// A line that standard error refuses outright, its reader gone, spends none of the run's wait: a log that
// is full at the next entry is still waited for, and takes the entry once read.
TEST(StandardError, AReaderThatHasGoneAwayLeavesTheRunsWaitToTheLog) {
  Daemon log(LogType::kDatagram, false);
  Probe probe({log.Setting()}, ErrorStream::kGoneReader);
  EXPECT_EQ(probe.Ask("error no log yet"), "failed");
  log.Open();
  log.Fill();
  probe.Tell("error waited for");
  bool read = false;
  for (int tries = 0; tries < kAnswerWaitMs && !probe.Answered(1); ++tries) {
    if (read || !WaitingInPoll(probe.Pid())) continue;
    log.PumpWithoutFillers();
    read = true;
  }
  EXPECT_TRUE(read) << "the entry was not waited for";
  EXPECT_EQ(probe.Answer(), "ok");
  log.PumpWithoutFillers();
  EXPECT_EQ(Texts(log.datagrams), std::vector<std::string>{"waited for"});
}

}  // namespace
