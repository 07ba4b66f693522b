// ProcessTests.cpp: the tests' runner of child processes on the faults a runner has: a child held up on one
// full pipe while the other is read, a hung child that stops the test, a test held up by a descendant that
// keeps a spooled output open, an environment or input that never reaches the child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "tests/support/Process.h"

namespace {

using namespace nolvet::testing;
using ::testing::SizeIs;

Launch Shell(const std::string& script) {
  Launch launch;
  launch.argv = {"/bin/sh", "-c", script};
  launch.timeLimit = std::chrono::seconds(20);  // a runner that deadlocks fails here rather than hangs
  return launch;
}

// A megabyte on standard error before a line on standard output: a runner that read standard output to its
// end first would wait for ever on a child waiting on a full pipe.
TEST(Runner, DrainsBothOutputsAtOnce) {
  const Outcome outcome = RunAndWait(Shell("head -c 1048576 /dev/zero >&2; echo done"));
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.out, "done\n");
  EXPECT_THAT(outcome.err, SizeIs(1048576));
}

TEST(Runner, KillsAChildAtItsTimeLimit) {
  Launch launch = Shell("exec sleep 30");
  launch.timeLimit = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = RunAndWait(launch);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL) << outcome.Describe();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A spooled output is read once the child has ended, whatever still holds it open.
TEST(Runner, ASpooledOutputIsNotHeldUpByADescendant) {
  Launch launch = Shell("echo first; sleep 30 & echo $! >&2; echo second");
  launch.out = Output::kSpooled;
  launch.err = Output::kSpooled;
  const Outcome outcome = RunAndWait(launch);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(outcome.out, "first\nsecond\n");
  kill(std::stoi(outcome.err), SIGKILL);
}

TEST(Runner, GivesTheChildItsEnvironmentFolderAndInput) {
  Launch over = Shell(R"(printf '%s %s ' "$NOLVET_RUNNER" "${NOLVET_KEPT-unset}"; pwd; cat)");
  over.environment = {"NOLVET_RUNNER=over"};
  over.folder = "/tmp";
  over.in = Input::kText;
  over.input = "the input\n";
  Launch alone = over;
  alone.environmentAlone = true;
  setenv("NOLVET_KEPT", "kept", 1);
  const Outcome overOwn = RunAndWait(over);
  const Outcome onlyThese = RunAndWait(alone);
  unsetenv("NOLVET_KEPT");
  EXPECT_EQ(overOwn.out, "over kept /tmp\nthe input\n");
  EXPECT_EQ(onlyThese.out, "over unset /tmp\nthe input\n");
}

TEST(Runner, ABodyRunsInTheChildAndItsRecordsArriveOneByOne) {
  Launch launch;
  launch.body = [] { return write(1, "one", 3) == 3 && write(1, "two", 3) == 3 ? 7 : 1; };
  launch.out = Output::kRecords;
  const Outcome outcome = RunAndWait(launch);
  EXPECT_TRUE(outcome.ExitedWith(7)) << outcome.Describe();
  EXPECT_EQ(outcome.out, "onetwo");
  EXPECT_EQ(outcome.writes, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
