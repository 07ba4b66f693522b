// LogEntryTests.cpp: the real program's entries as a client of the system log sees them
// (tests/support/RealProgram.h), each under the program's name and process id: a log that takes them on a
// datagram or a stream socket, no log at all, a full one that never reads, and standard error instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LogEntries.h"
#include "tests/support/Process.h"
#include "tests/support/RealProgram.h"
#include "tests/support/TestNames.h"

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names
using namespace nolvet::testing;    // the expected entries and the runner
using namespace nolvet::testing::program;
using nolvet::testing::program::Outcome;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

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

}  // namespace
