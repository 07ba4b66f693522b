// RealProgram.h: the real program run as a process, as a web server runs it: standard output and standard
// error read whole, the system log a log daemon of the test's own (tests/support/LogDaemon.h) that the
// program finds at /dev/log in a mount namespace of its own (tests/support/private-dev.sh), each entry's head
// read apart. For the end-to-end tests, whose target defines NOLVET_EXECUTABLE and NOLVET_PRIVATE_DEV.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/LogDaemon.h"
#include "tests/support/Process.h"
#include "tests/support/TemporaryFolder.h"

namespace nolvet::testing::program {

namespace fs = std::filesystem;

// One entry as the program sent it to the log, its head read apart.
struct LogRecord {
  int facility = -1;
  int priority = -1;  // the level: LOG_ERR, LOG_INFO
  std::string ident;
  long pid = 0;
  std::string text;
};

// The runner's outcome (its pid the program's) and what reached the log.
struct Outcome : nolvet::testing::Outcome {
  std::vector<LogRecord> log;
  std::vector<std::string> malformed;  // what reached the log without the head the daemons expect
};

// What stands at /dev/log for the program, in a mount namespace of its own (tests/support/private-dev.sh).
enum class LogKind {
  kDatagram,        // a datagram socket that takes every entry, as journald's and rsyslog's do
  kStream,          // a stream socket that takes every connection and entry
  kNone,            // no /dev/log at all, as in most containers
  kStalled,         // a datagram socket whose queue is full and whose reader never reads
  kNeverAccepting,  // a stream socket whose backlog is full and whose listener never accepts
};

struct Options {
  std::string executable = NOLVET_EXECUTABLE;
  std::vector<std::string> environment = {};
  bool closeStdout = false;
  bool readerGone = false;  // standard output is a pipe whose reader has already closed it
  LogKind log = LogKind::kDatagram;
  std::string stdoutFile = {};  // standard output is this regular file, written afresh
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// "<priority>Mmm dd hh:mm:ss ident[pid]: text", as the local daemons read an entry.
inline bool ParseEntry(const std::string& entry, LogRecord& record) {
  static const std::regex head(
      "^<([0-9]{1,3})>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
      "([^ \\[]+)\\[([0-9]+)\\]: ");
  std::smatch match;
  if (!std::regex_search(entry, match, head)) return false;
  const int value = std::stoi(match[1].str());
  record.facility = value & ~7;
  record.priority = value & 7;
  record.ident = match[2].str();
  record.pid = std::stol(match[3].str());
  record.text = entry.substr(static_cast<size_t>(match.length(0)));
  return true;
}

// The program runs with /dev/log its own (tests/support/private-dev.sh); a time limit ends it should it
// ever hang, so that a run held up by its log fails rather than stops the test.
constexpr int kPrivateDevUnavailable = 77;
constexpr std::chrono::seconds kHangTime{20};

inline Outcome RunProgram(const Options& options) {
  std::optional<LogDaemon> log;
  if (options.log == LogKind::kDatagram) log.emplace(LogSocket::kDatagram, Reading::kAtOnce);
  if (options.log == LogKind::kStream) log.emplace(LogSocket::kStream, Reading::kAtOnce);
  if (options.log == LogKind::kStalled) log.emplace(LogSocket::kDatagram, Reading::kStalled);
  if (options.log == LogKind::kNeverAccepting) log.emplace(LogSocket::kStream, Reading::kStalled);
  Launch launch;
  launch.argv = {"/bin/sh", NOLVET_PRIVATE_DEV, log ? log->Path() : "none", options.executable};
  launch.environment = {"PATH=/usr/bin:/bin"};
  // A sanitizer build's settings reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) launch.environment.push_back(std::string(name) + "=" + value);
  launch.environment.insert(launch.environment.end(), options.environment.begin(), options.environment.end());
  launch.environmentAlone = true;
  launch.out = options.closeStdout           ? Output::kClosed
               : !options.stdoutFile.empty() ? Output::kFile
               : options.readerGone          ? Output::kGoneReader
                                             : Output::kPipe;
  launch.outputFile = options.stdoutFile;
  launch.fileSizeLimit = options.fileSizeLimit;
  launch.timeLimit = kHangTime;
  Outcome outcome;
  static_cast<nolvet::testing::Outcome&>(outcome) = RunAndWait(launch);
  for (const std::string& entry : log ? log->Entries() : std::vector<std::string>{}) {
    LogRecord record;
    if (ParseEntry(entry, record)) {
      outcome.log.push_back(record);
    } else {
      outcome.malformed.push_back(entry);
    }
  }
  return outcome;
}

// The program copied alone into a fresh folder, where it finds no library beside itself.
struct LoneProgram {
  TemporaryFolder scratch{"alone"};
  const fs::path& folder = scratch.path;
  std::string executable;
  explicit LoneProgram(const fs::path& program = NOLVET_EXECUTABLE)
      : executable((folder / program.filename()).string()) {
    fs::copy_file(program, executable);
  }
};

// Every entry of the run came from the program, under its name and process id, of facility user.
inline void ExpectEveryEntryTheProgramsOwn(const Outcome& outcome) {
  EXPECT_THAT(outcome.malformed, ::testing::IsEmpty());
  for (const LogRecord& record : outcome.log) {
    EXPECT_EQ(record.facility, LOG_USER) << record.text;
    EXPECT_EQ(record.ident, "nolvet") << record.text;
    EXPECT_EQ(record.pid, outcome.pid) << record.text;
  }
}

// Where no mount namespace can be had, nothing here can give the program a /dev/log of the test's own.
class PrivateDevEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string command = std::string("/bin/sh ") + NOLVET_PRIVATE_DEV + " none /bin/true";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPrivateDevUnavailable)
      GTEST_SKIP() << "no mount namespace here for a private /dev/log";
  }
};
inline const auto* const kPrivateDev = ::testing::AddGlobalTestEnvironment(new PrivateDevEnvironment);

}  // namespace nolvet::testing::program
