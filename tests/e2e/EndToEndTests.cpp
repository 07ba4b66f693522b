// EndToEndTests.cpp: the real executable with the real library, run as a process as a web server runs
// it. Standard output and standard error are read whole; the system log is a socket of the test's own,
// which the program finds at /dev/log in a mount namespace of its own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CallNames.h"
#include "tests/support/LogEntries.h"
#include "tests/support/Process.h"
#include "tests/support/TestNames.h"

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names
namespace fs = std::filesystem;
using namespace nolvet::testing;  // the expected entries and the runner
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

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
bool ParseEntry(const std::string& entry, LogRecord& record) {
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

// A socket in a fresh folder that stands in for /dev/log, of the kind asked for; the folder goes with it.
// A log that takes entries reads them as they come, on a thread of its own, as a log daemon does: an
// unread datagram queue is full after about ten.
class TestLog {
 public:
  explicit TestLog(LogKind kind) : kind_(kind) {
    if (kind == LogKind::kNone) return;
    char folderTemplate[] = "/tmp/nolvet-log-XXXXXX";
    folder_ = mkdtemp(folderTemplate);
    path_ = folder_ + "/log";
    listener_ = socket(AF_UNIX, (Streams() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address();
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (Streams() && listen(listener_, kind == LogKind::kNeverAccepting ? 0 : 16) != 0))
      ADD_FAILURE() << "cannot make the test's log at " << path_;
    chmod(path_.c_str(), 0666);
    if (kind == LogKind::kStalled || kind == LogKind::kNeverAccepting) {
      Fill();
    } else if (pipe(stop_) == 0) {
      reader_ = std::thread([this] { Read(); });
    }
  }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;
  ~TestLog() {
    Stop();
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  [[nodiscard]] std::string Path() const { return kind_ == LogKind::kNone ? "none" : path_; }

  // Every entry that reached the log, in order, once the program has ended; the test's own filling of
  // a stalled log is left out.
  void Collect(Outcome& outcome) {
    Stop();
    if (kind_ == LogKind::kStalled) {
      char buffer[1 << 16];
      for (ssize_t n; (n = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        if (std::string(buffer, static_cast<size_t>(n)) != kFiller) entries_.emplace_back(buffer, n);
    }
    for (const std::string& entry : entries_) {
      LogRecord record;
      if (ParseEntry(entry, record)) {
        outcome.log.push_back(record);
      } else {
        outcome.malformed.push_back(entry);
      }
    }
  }

 private:
  static constexpr const char* kFiller = "the test's own filling";

  [[nodiscard]] bool Streams() const {
    return kind_ == LogKind::kStream || kind_ == LogKind::kNeverAccepting;
  }

  [[nodiscard]] sockaddr_un Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    return address;
  }

  void Stop() {
    if (!reader_.joinable()) return;
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the test's log";
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
  }

  // Until told to stop: each datagram is one entry; on a stream, each connection's entries end in a NUL.
  void Read() {
    std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<std::string> streams;  // what each accepted connection has sent so far
    char buffer[1 << 16];
    while (poll(watched.data(), watched.size(), -1) >= 0 && watched[0].revents == 0) {
      if (watched[1].revents != 0 && !Streams()) {
        const ssize_t n = recv(listener_, buffer, sizeof buffer, 0);
        if (n >= 0) entries_.emplace_back(buffer, static_cast<size_t>(n));
      } else if (watched[1].revents != 0) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          watched.push_back({connection, POLLIN, 0});
          streams.emplace_back();
        }
      }
      for (size_t i = 2; i < watched.size(); ++i) {
        if (watched[i].revents == 0 || watched[i].fd < 0) continue;
        const ssize_t n = read(watched[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          streams[i - 2].append(buffer, static_cast<size_t>(n));
          continue;
        }
        close(watched[i].fd);
        watched[i].fd = -1;  // poll passes over it from now on
      }
    }
    // Told to stop once the program has ended: what it sent since the last poll is still to be read.
    fcntl(listener_, F_SETFL, O_NONBLOCK);
    if (!Streams()) {
      for (ssize_t n; (n = recv(listener_, buffer, sizeof buffer, 0)) >= 0;)
        entries_.emplace_back(buffer, static_cast<size_t>(n));
    }
    for (int connection;
         Streams() && (connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      watched.push_back({connection, POLLIN, 0});
      streams.emplace_back();
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].fd < 0) continue;
      for (ssize_t n; (n = read(watched[i].fd, buffer, sizeof buffer)) > 0;)
        streams[i - 2].append(buffer, static_cast<size_t>(n));
      close(watched[i].fd);
    }
    for (const std::string& stream : streams) {
      size_t at = 0;
      for (size_t end; (end = stream.find('\0', at)) != std::string::npos; at = end + 1)
        entries_.push_back(stream.substr(at, end - at));
      if (at < stream.size()) entries_.push_back("an entry not ended by a NUL: " + stream.substr(at));
    }
  }

  // Fills the queue of a datagram log, or the backlog of a stream log, until the next send or connect
  // would have to wait.
  void Fill() {
    const sockaddr_un address = Address();
    for (int i = 0; i < 1000; ++i) {
      int fd = socket(AF_UNIX, (Streams() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
      }
      fillers_.push_back(fd);
      if (!Streams()) {
        while (send(fd, kFiller, std::strlen(kFiller), MSG_DONTWAIT) >= 0) {
        }
        return;
      }
    }
    ADD_FAILURE() << "the test's log never filled";
  }

  LogKind kind_;
  std::string folder_;
  std::string path_;
  int listener_ = -1;
  std::vector<int> fillers_;
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::vector<std::string> entries_;
};

// The program runs with /dev/log its own (tests/support/private-dev.sh); a time limit ends it should it
// ever hang, so that a run held up by its log fails rather than stops the test.
constexpr int kPrivateDevUnavailable = 77;
constexpr std::chrono::seconds kHangTime{20};

Outcome RunProgram(const Options& options) {
  TestLog testLog(options.log);
  Launch launch;
  launch.argv = {"/bin/sh", NOLVET_PRIVATE_DEV, testLog.Path(), options.executable};
  launch.environment = {"PATH=/usr/bin:/bin"};
  // A sanitizer build's settings reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = getenv(name)) launch.environment.push_back(std::string(name) + "=" + value);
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
  testLog.Collect(outcome);
  return outcome;
}

// The program copied alone into a fresh folder, where it finds no library beside itself.
struct LoneProgram {
  fs::path folder;
  std::string executable;
  explicit LoneProgram(const fs::path& program = NOLVET_EXECUTABLE) {
    char folderTemplate[] = "/tmp/nolvet-alone-XXXXXX";
    folder = mkdtemp(folderTemplate);
    executable = (folder / program.filename()).string();
    fs::copy_file(program, executable);
  }
  ~LoneProgram() { fs::remove_all(folder); }
};

// Every entry of the run came from the program, under its name and process id, of facility user.
void ExpectEveryEntryTheProgramsOwn(const Outcome& outcome) {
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
const auto* const kPrivateDev = ::testing::AddGlobalTestEnvironment(new PrivateDevEnvironment);

TEST(RealProgram, WritesTheWholeResponseAndNothingElse) {
  Outcome outcome = RunProgram({});
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_THAT(outcome.out, StartsWith("Content-Type: text/html\n\n\n<html>\n<head>\n"
                                      "<title>Visual BASIC CGI Alphabet</title>\n</head>\n"
                                      "<body bgcolor=\"#000000\" text=\"#FFFFFF\">\n"));
  EXPECT_THAT(outcome.out, EndsWith("</center>\n</body></html>\n"));
  std::regex letterLine("<font color=\"#[0-9A-F]{6}\">([A-Z])&nbsp;</font>\n");
  std::string letters;
  for (std::sregex_iterator it(outcome.out.begin(), outcome.out.end(), letterLine), end; it != end; ++it)
    letters += (*it)[1].str();
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::regex versionLine(
      " - Running DLL version [0-9]+(\\.[0-9]+)? - the date is [A-Za-z]+, [A-Za-z]+ [0-9]+, "
      "[0-9]{4}<br>\r\n\n");
  EXPECT_TRUE(std::regex_search(outcome.out, versionLine));
  // Under a pipe the library reports no native console: the three notes.
  EXPECT_THAT(outcome.out, HasSubstr("HTTP server CGI process"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.log.empty());
  EXPECT_TRUE(outcome.malformed.empty());
}

TEST(RealProgram, TwoRunsDrawDifferentColours) { EXPECT_NE(RunProgram({}).out, RunProgram({}).out); }

enum class Program {
  kBuilt,   // the build folder's program, its library beside it
  kAlone,   // that program copied alone into a fresh folder
  kAbsent,  // the build that looks for a library file nothing provides: no installed copy stands in
};

// A failed start-up gate: nothing written, not even to standard error, exit status 1, and the gate's
// entries, each an error.
struct StartUpFailure {
  const char* name;
  Program program;
  const char* libraryDir;  // LD_LIBRARY_PATH, or nullptr
  bool unloadableCopy;     // a file beside the lone program, named as the library, that is no library
  bool closeStdout;
  std::vector<::testing::Matcher<const std::string&>> entries;
};

struct StartUpFailures : ::testing::TestWithParam<StartUpFailure> {};

TEST_P(StartUpFailures, LogTheGatesEntriesAndWriteNothing) {
  const StartUpFailure& failure = GetParam();
  std::optional<LoneProgram> lone;
  Options options;
  if (failure.program == Program::kAlone) {
    const LoneProgram& copy = lone.emplace();
    options.executable = copy.executable;
    if (failure.unloadableCopy) std::ofstream(copy.folder / "libtelquar8.so") << "not a shared object\n";
  }
  if (failure.program == Program::kAbsent) options.executable = NOLVET_ABSENT_EXECUTABLE;
  if (failure.libraryDir != nullptr)
    options.environment = {std::string("LD_LIBRARY_PATH=") + failure.libraryDir};
  options.closeStdout = failure.closeStdout;
  Outcome outcome = RunProgram(options);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  ExpectEveryEntryTheProgramsOwn(outcome);
  ASSERT_EQ(outcome.log.size(), failure.entries.size());
  for (size_t i = 0; i < outcome.log.size(); ++i) {
    EXPECT_EQ(outcome.log[i].priority, LOG_ERR) << i;
    EXPECT_THAT(outcome.log[i].text, failure.entries[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealProgram, StartUpFailures,
    ::testing::Values(
        StartUpFailure{"WithoutTheLibrary",
                       Program::kAbsent,
                       nullptr,
                       false,
                       false,
                       {AllOf(StartsWith("Error 48 - Error in loading DLL telquar8.dll: "),
                              HasSubstr(NOLVET_ABSENT_LIBRARY_FILE),  // the loader's own message
                              EndsWith(") in IsDLLInstalled()")),
                        Eq(kNotInstalled)}},
        StartUpFailure{"WithATooOldLibrary",
                       Program::kAlone,
                       NOLVET_OLD_LIBRARY_DIR,
                       false,
                       false,
                       {Eq(WrongVersion("1.18"))}},
        // A copy beside the program that the loader refuses is the error: the program does not go on to the
        // good library that the loader's search would find.
        StartUpFailure{"WithAnUnloadableCopyBesideIt",
                       Program::kAlone,
                       NOLVET_LIBRARY_DIR,
                       true,
                       false,
                       {AllOf(StartsWith("Error 48 - Error in loading DLL telquar8.dll: /tmp/nolvet-alone-"),
                              HasSubstr("/libtelquar8.so: ")),
                        Eq(kNotInstalled)}},
        StartUpFailure{
            "WithStandardOutputClosed", Program::kBuilt, nullptr, false, true, {Eq(kConsoleFailure)}}),
    nolvet::testing::NamedByRow());

TEST(RealProgram, SurvivesAReaderThatHasGoneAway) {
  Options options;
  options.readerGone = true;
  Outcome outcome = RunProgram(options);
  EXPECT_FALSE(WIFSIGNALED(outcome.status)) << "killed by signal " << WTERMSIG(outcome.status);
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_EQ(outcome.err, "");
}

struct EdgeText {
  const char* kind;
  std::string text;
};

void PrintTo(const EdgeText& edge, std::ostream* out) { *out << edge.kind; }

struct EdgeTexts : ::testing::TestWithParam<EdgeText> {};

// What the test library writes of a text: up to its first NUL.
std::string Written(const std::string& text) { return text.substr(0, text.find('\0')); }

// The library's text results cross the real binding as they are: NULL is an empty text, a long one arrives
// whole, and the length is the prefix's, whatever characters stand after it or inside.
TEST_P(EdgeTexts, ReachThePageAsTheyCome) {
  LoneProgram lone;
  Outcome outcome = RunProgram({lone.executable,
                                {std::string("LD_LIBRARY_PATH=") + NOLVET_EDGE_LIBRARY_DIR,
                                 std::string("NOLVET_EDGE_TEXT=") + GetParam().kind}});
  const std::string& text = GetParam().text;
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.log.empty());
  EXPECT_THAT(outcome.out,
              HasSubstr("\n" + Written("<font color=\"#" + text + text + text + "\">") + "A&nbsp;</font>\n"));
  EXPECT_THAT(outcome.out, HasSubstr(Written(" - the date is " + text + "<br>\r\n") + "\n"));
  EXPECT_THAT(outcome.out, EndsWith("</center>\n</body></html>\n"));
}

INSTANTIATE_TEST_SUITE_P(RealProgram, EdgeTexts,
                         ::testing::Values(EdgeText{"null", ""}, EdgeText{"empty", ""},
                                           EdgeText{"long", std::string(1 << 20, 'e')},
                                           EdgeText{"short-prefix", "AB"},
                                           EdgeText{"inner-nul", std::string("A\0B", 3)}),
                         [](const auto& instance) {
                           std::string name = instance.param.kind;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// --- The real binding with a library that lacks one function ---

struct MissingExport {
  nolvet::Call call;
  const char* declaredFile;  // the file that the binding declares the function in
  std::vector<int> markers;  // one handler entry per run step that calls the function, with its marker
  std::string gateEntry;     // the start-up entry that ends the run; empty when the run reaches its end
};

void PrintTo(const MissingExport& missing, std::ostream* out) { *out << "without " << missing.call; }

std::vector<int> Times(int count, int marker) { return std::vector<int>(static_cast<size_t>(count), marker); }

std::vector<int> Joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct MissingExports : ::testing::TestWithParam<MissingExport> {};

// Every call of a function that is missing looks it up again and fails again: one entry per step, each
// naming the function and the file it is declared in, logged as information; the run goes on.
TEST_P(MissingExports, RaiseAtEveryCallAndNameTheDeclaredFile) {
  const MissingExport& missing = GetParam();
  const std::string function = nolvet::testing::NameOf(missing.call);
  LoneProgram lone;
  Outcome outcome =
      RunProgram({lone.executable,
                  {std::string("LD_LIBRARY_PATH=") + NOLVET_PARTIAL_LIBRARIES_DIR + "/without-" + function}});
  const std::string description =
      "Can't find DLL entry point " + function + " in " + missing.declaredFile + ": ";
  const std::string loaderMessage = "undefined symbol: " + function;
  EXPECT_EQ(outcome.err, "");
  ExpectEveryEntryTheProgramsOwn(outcome);
  std::vector<LogRecord> handlerEntries;
  for (const LogRecord& record : outcome.log) {
    if (record.text.rfind("\r\nError:", 0) == 0) handlerEntries.push_back(record);
  }
  ASSERT_EQ(handlerEntries.size(), missing.markers.size());
  for (size_t i = 0; i < handlerEntries.size(); ++i) {
    EXPECT_EQ(handlerEntries[i].priority, LOG_INFO);
    EXPECT_THAT(handlerEntries[i].text, StartsWith("\r\nError:453 (" + description));
    EXPECT_THAT(handlerEntries[i].text, HasSubstr(loaderMessage));
    EXPECT_THAT(handlerEntries[i].text, EndsWith(") at line " + std::to_string(missing.markers[i])));
  }
  if (missing.gateEntry.empty()) {
    EXPECT_TRUE(ExitedWith(outcome, 0));
    EXPECT_EQ(outcome.log.size(), handlerEntries.size());
    return;
  }
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  ASSERT_EQ(outcome.log.size(), 2u);
  EXPECT_EQ(outcome.log[1].priority, LOG_ERR);
  EXPECT_EQ(outcome.log[1].text, missing.gateEntry);
  if (missing.gateEntry == nolvet::testing::kNotInstalled) {  // after the probe's own entry
    EXPECT_EQ(outcome.log[0].priority, LOG_ERR);
    EXPECT_THAT(outcome.log[0].text, StartsWith("Error 453 - " + description));
    EXPECT_THAT(outcome.log[0].text, HasSubstr(loaderMessage));
    EXPECT_THAT(outcome.log[0].text, EndsWith(") in IsDLLInstalled()"));
  }
}

// Each function with its declared file; WriteLn writes 47 lines in sections 10 to 60, the colour tag
// (three Random, three CharToHex and one Writes) and the letter (one Writes) are written for 26 letters.
const MissingExport kMissingExports[] = {
    {nolvet::Call::LibVersion, "telquar8.dll", {}, nolvet::testing::kNotInstalled},
    {nolvet::Call::OpenConsole, "telquar8", {0}, nolvet::testing::kConsoleFailure},
    {nolvet::Call::WriteLn, "telquar8",
     Joined({{10}, Times(5, 30), Times(31, 40), Times(8, 50), Times(2, 60)}), ""},
    {nolvet::Call::Writes, "telquar8", Times(52, 40), ""},
    {nolvet::Call::Randomise, "telquar8.dll", {40}, ""},
    {nolvet::Call::Random, "telquar8.dll", Times(26, 40), ""},
    {nolvet::Call::CharToHex, "telquar8.dll", Times(26, 40), ""},
    {nolvet::Call::PHPDateNow, "telquar8.dll", {50}, ""},
    {nolvet::Call::InNativeConsole, "telquar8", {50}, ""},
    {nolvet::Call::CloseConsole, "telquar8", {60}, ""}};
static_assert(std::size(kMissingExports) == nolvet::kLibraryCalls, "one row per function of the library");

INSTANTIATE_TEST_SUITE_P(RealBinding, MissingExports, ::testing::ValuesIn(kMissingExports),
                         [](const auto& instance) {
                           return std::string("Without") + nolvet::testing::NameOf(instance.param.call);
                         });

// --- The system log as the run finds it ---

struct LogCondition {
  const char* name;
  LogKind log;
  bool takes;  // the log takes the entries; otherwise each goes to standard error
};

void PrintTo(const LogCondition& condition, std::ostream* out) { *out << condition.name; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct LogConditions : ::testing::TestWithParam<LogCondition> {};

// Both start-up entries of a run without its library reach the log when it takes them, with nothing on
// standard error; otherwise each is one line of standard error, its CR LF shown as \r\n. Either way the
// run ends at once (a run held up by its log is ended by the time limit and fails).
TEST_P(LogConditions, TakeTheStartUpEntriesOrLeaveThemToStandardError) {
  Options options;
  options.executable = NOLVET_ABSENT_EXECUTABLE;
  options.log = GetParam().log;
  Outcome outcome = RunProgram(options);
  EXPECT_TRUE(ExitedWith(outcome, 1)) << "wait status " << outcome.status;
  EXPECT_EQ(outcome.out, "");
  ExpectEveryEntryTheProgramsOwn(outcome);
  const auto probeEntry = AllOf(StartsWith("Error 48 - Error in loading DLL telquar8.dll: "),
                                HasSubstr(NOLVET_ABSENT_LIBRARY_FILE), EndsWith(") in IsDLLInstalled()"));
  if (GetParam().takes) {
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.log.size(), 2u);
    EXPECT_THAT(outcome.log[0].text, probeEntry);
    EXPECT_EQ(outcome.log[1].text, kNotInstalled);
    for (const LogRecord& record : outcome.log) EXPECT_EQ(record.priority, LOG_ERR);
    return;
  }
  EXPECT_TRUE(outcome.log.empty());
  EXPECT_THAT(outcome.err, EndsWith("\n"));
  const std::vector<std::string> lines = Lines(outcome.err);
  ASSERT_EQ(lines.size(), 2u) << outcome.err;
  EXPECT_THAT(lines[0], AllOf(StartsWith("nolvet: Error 48 - Error in loading DLL telquar8.dll: "),
                              EndsWith(") in IsDLLInstalled()")));
  EXPECT_EQ(lines[1], "nolvet: \\r\\nDLL TELQUAR8.DLL is not installed or in the PATH");
}

const LogCondition kLogConditions[] = {
    {"DatagramLog", LogKind::kDatagram, true},
    {"StreamLog", LogKind::kStream, true},
    {"NoLogSocket", LogKind::kNone, false},
    {"StalledDatagramLog", LogKind::kStalled, false},
    {"NeverAcceptingStreamLog", LogKind::kNeverAccepting, false},
};
INSTANTIATE_TEST_SUITE_P(RealProgram, LogConditions, ::testing::ValuesIn(kLogConditions),
                         nolvet::testing::NamedByRow());

struct LogsThatDoNotTake : ::testing::TestWithParam<LogCondition> {};

// A library without Writes gives 52 entries, one per letter's two writes: a log that cannot take them is
// waited for once in the run, not once per entry, and the run writes its page to the end with every entry
// on standard error.
TEST_P(LogsThatDoNotTake, HoldUpARunOfManyEntriesOnlyOnce) {
  LoneProgram lone;
  Options options;
  options.executable = lone.executable;
  options.environment = {std::string("LD_LIBRARY_PATH=") + NOLVET_PARTIAL_LIBRARIES_DIR + "/without-Writes"};
  options.log = GetParam().log;
  Outcome outcome = RunProgram(options);
  EXPECT_TRUE(ExitedWith(outcome, 0)) << "wait status " << outcome.status;
  EXPECT_THAT(outcome.out, EndsWith("</center>\n</body></html>\n"));
  EXPECT_TRUE(outcome.log.empty());
  const std::vector<std::string> lines = Lines(outcome.err);
  EXPECT_EQ(lines.size(), 52u);
  for (const std::string& line : lines)
    EXPECT_THAT(line, AllOf(StartsWith("nolvet: \\r\\nError:453 (Can't find DLL entry point Writes in "),
                            EndsWith(") at line 40")));
}

INSTANTIATE_TEST_SUITE_P(RealProgram, LogsThatDoNotTake,
                         ::testing::Values(kLogConditions[3], kLogConditions[4]),
                         nolvet::testing::NamedByRow());

// --- A library file that the loader would hang or crash on ---

struct DamagedFile {
  const char* name;
  bool besideTheProgram;  // the program's own copy; otherwise the file in a folder of LD_LIBRARY_PATH
  void (*make)(const fs::path& file);
  const char* problem;
};

void PrintTo(const DamagedFile& damaged, std::ostream* out) { *out << damaged.name; }

// The real library cut to its first `length` bytes.
void CutCopy(const fs::path& file, std::uintmax_t length) {
  fs::copy_file(NOLVET_LIBRARY, file);
  fs::resize_file(file, length);
}

// The same, its section headers struck from the ELF header (as a stripped copy may have none), so that
// only its loaded segments can say that it is cut short.
void CutCopyWithoutSectionHeaders(const fs::path& file, std::uintmax_t length) {
  CutCopy(file, length);
  ElfW(Ehdr) header;
  std::fstream elf(file, std::ios::in | std::ios::out | std::ios::binary);
  elf.read(reinterpret_cast<char*>(&header), sizeof header);
  header.e_shoff = 0;
  header.e_shnum = 0;
  header.e_shstrndx = 0;
  elf.seekp(0);
  elf.write(reinterpret_cast<const char*>(&header), sizeof header);
}

struct DamagedFiles : ::testing::TestWithParam<DamagedFile> {};

// A FIFO (whose open would wait for a writer for ever) or a copy cut short (which the loader would map
// past its end, dying of SIGBUS at the first touch) is refused before the loader has it: the probe's entry
// names the file and what is wrong with it, and the run ends at the presence gate.
TEST_P(DamagedFiles, AreRefusedWithTheFileAndTheProblemNamed) {
  LoneProgram lone;
  Options options;
  options.executable = lone.executable;
  const fs::path folder = GetParam().besideTheProgram ? lone.folder : lone.folder / "search";
  if (!GetParam().besideTheProgram) {
    fs::create_directory(folder);
    options.environment = {"LD_LIBRARY_PATH=" + (lone.folder / "empty").string() + ":" + folder.string()};
  }
  const fs::path file = folder / "libtelquar8.so";
  GetParam().make(file);
  Outcome outcome = RunProgram(options);
  EXPECT_TRUE(ExitedWith(outcome, 1)) << "wait status " << outcome.status;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.log.size(), 2u);
  EXPECT_EQ(outcome.log[0].text, ProbeEntry(48, "Error in loading DLL telquar8.dll: " + file.string() + ": " +
                                                    GetParam().problem));
  EXPECT_EQ(outcome.log[1].text, kNotInstalled);
}

INSTANTIATE_TEST_SUITE_P(
    RealProgram, DamagedFiles,
    ::testing::Values(
        DamagedFile{"FifoBesideIt", true, [](const fs::path& file) { mkfifo(file.c_str(), 0644); },
                    "not a regular file"},
        DamagedFile{"FolderBesideIt", true, [](const fs::path& file) { fs::create_directory(file); },
                    "not a regular file"},
        DamagedFile{"CutAt4KiBBesideIt", true, [](const fs::path& file) { CutCopy(file, 4096); },
                    "file too short"},
        DamagedFile{"CutAt16KiBBesideIt", true, [](const fs::path& file) { CutCopy(file, 16384); },
                    "file too short"},
        DamagedFile{"OneByteShortBesideIt", true,
                    [](const fs::path& file) { CutCopy(file, fs::file_size(NOLVET_LIBRARY) - 1); },
                    "file too short"},
        DamagedFile{"CutWithinItsHeader", true, [](const fs::path& file) { CutCopy(file, 40); },
                    "file too short"},
        DamagedFile{"CutAt16KiBWithoutSectionHeadersBesideIt", true,
                    [](const fs::path& file) { CutCopyWithoutSectionHeaders(file, 16384); },
                    "file too short"},
        DamagedFile{"FifoInTheSearch", false, [](const fs::path& file) { mkfifo(file.c_str(), 0644); },
                    "not a regular file"},
        DamagedFile{"CutAt8KiBInTheSearch", false, [](const fs::path& file) { CutCopy(file, 8192); },
                    "file too short"}),
    nolvet::testing::NamedByRow());

// --- A limit on the size of the files the process writes ---

// Standard output a regular file and RLIMIT_FSIZE below the page: the library's write fails as the
// limit is reached, rather than the process dying of SIGXFSZ, and the run ends normally with the page
// written up to the limit.
TEST(RealProgram, AFileSizeLimitStopsTheWriteNotTheRun) {
  LoneProgram scratch;
  Options options;
  options.stdoutFile = (scratch.folder / "page").string();
  options.fileSizeLimit = 1000;
  Outcome outcome = RunProgram(options);
  EXPECT_TRUE(ExitedWith(outcome, 0)) << "wait status " << outcome.status;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.log.empty());
  std::ifstream page(options.stdoutFile, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.size(), 1000u);
  EXPECT_THAT(written, StartsWith("Content-Type: text/html\n\n\n<html>\n"));
}

// --- The program in a folder with a long path ---

struct FolderCase {
  const char* name;
  size_t length;  // of the folder's path
};

struct LongFolders : ::testing::TestWithParam<FolderCase> {};

// The program looks for its own copy of the library beside itself however long its folder's path: a copy
// there that is no library is the error, and its entry carries the whole path in the loader's message.
TEST_P(LongFolders, FindTheOwnCopyAndLogItsWholePath) {
  LoneProgram base;
  fs::path folder = base.folder;
  while (folder.string().size() + 1 < GetParam().length)
    folder /= std::string(std::min<size_t>(200, GetParam().length - folder.string().size() - 1), 'd');
  fs::create_directories(folder);
  const std::string executable = (folder / "nolvet").string();
  fs::copy_file(NOLVET_EXECUTABLE, executable);
  const std::string copy = (folder / "libtelquar8.so").string();
  std::ofstream(copy) << "not a shared object\n";
  Outcome outcome = RunProgram({executable});
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  ASSERT_EQ(outcome.log.size(), 2u);
  EXPECT_THAT(outcome.log[0].text,
              AllOf(StartsWith("Error 48 - Error in loading DLL telquar8.dll: " + copy + ": "),
                    EndsWith(") in IsDLLInstalled()")));
  EXPECT_EQ(outcome.log[1].text, kNotInstalled);
}

INSTANTIATE_TEST_SUITE_P(RealProgram, LongFolders,
                         ::testing::Values(FolderCase{"LongerThanTheStacksRoom", 300},
                                           FolderCase{"NearTheLongestPath", 4000}),
                         nolvet::testing::NamedByRow());

// --- The system services alone ---

// The immediate termination ends the process there and then: no exit handler runs and nothing buffered
// is flushed.
TEST(SystemServices, TerminationRunsNoExitHandlerAndFlushesNothing) {
  Outcome outcome = RunProgram({NOLVET_SYSTEM_PROBE, {"NOLVET_PROBE=terminate"}});
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// A library that cannot be loaded at one call is looked for again at the next, and found once it is there.
// Until then the folder holds an empty file of its name, which the loader stops at: a library installed
// in the system folders cannot answer the first call. The failed load leaves no descriptor open, so that
// tries again and again do not pile them up.
TEST(SystemServices, ALibraryThatAppearsBetweenTwoCallsIsFoundAtTheSecond) {
  LoneProgram lone(NOLVET_SYSTEM_PROBE);
  std::ofstream(lone.folder / "libtelquar8.so").close();
  Outcome outcome =
      RunProgram({lone.executable,
                  {"NOLVET_PROBE=late-library", std::string("NOLVET_LATE_LIBRARY=") + NOLVET_LIBRARY,
                   "NOLVET_LATE_FOLDER=" + lone.folder.string(), "LD_LIBRARY_PATH=" + lone.folder.string()}});
  EXPECT_TRUE(ExitedWith(outcome, 0)) << outcome.out;
  EXPECT_THAT(outcome.out, StartsWith("Error 48 - Error in loading DLL telquar8.dll: "));
  EXPECT_THAT(outcome.out, EndsWith(std::string("\n") + NOLVET_LIBRARY_VERSION + "\n0\n"));
}

}  // namespace
