// FaultInjectionTests.cpp: the run with an injected failure at every call in turn, at every log entry in
// turn, and in random sets of calls. Each run is judged against a clean run of the same script: what a
// step is, which section it belongs to and what it writes are read from the calls observed, so the checks
// hold whatever the run's own table says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "main/Module1.h"
#include "tests/support/LogEntries.h"
#include "tests/support/ScriptedOutside.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {
namespace {

using testing::operator<<;  // the tables' rows print as their names

const ScriptedError kInjected = ScriptedOutside{}.indexError;
const std::string kWrongVersion = "Wrong DLL version";
const std::string kBlockClose = "</font></i></b></center><br><br>";

bool IsWrite(const CallRecord& call) {
  return call.function == Call::WriteLn || call.function == Call::Writes;
}
bool IsLog(const CallRecord& call) {
  return call.function == Call::EventLog || call.function == Call::Terminate;
}
bool IsHandlerEntry(const std::string& text) { return text.rfind("\r\nError:", 0) == 0; }
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Calls whose results the page shows (the colours, the version and the date): they belong to the write
// that follows them.
bool FeedsAWrite(const CallRecord& call) {
  return call.function == Call::Random || call.function == Call::CharToHex ||
         call.function == Call::PHPDateNow || call.function == Call::LibVersion;
}

// Colours keyed to the letter (the WriteLn calls made so far) and to the draw within it, so that a failure
// in one letter leaves the colours of the others as they were in the clean run.
void UseStableColours(ScriptedOutside& outside) {
  outside.random = [&outside](int) {
    int draw = 0;
    for (auto call = outside.calls.rbegin(); call != outside.calls.rend() && call->function != Call::WriteLn;
         ++call)
      draw += call->function == Call::Random;
    return (outside.CountOf(Call::WriteLn) * 41 + draw * 97) % 256;
  };
}

// The section of every call, found by the landmarks of the page: before the first write 0; the header 10;
// from "<html>" 30; from Randomise to the closing line of the alphabet 40; the footer up to the run-mode
// notes 50; from "</center>" on 60.
std::vector<int> SectionsOf(const std::vector<CallRecord>& calls) {
  std::vector<int> sections;
  int section = 0;
  int blockCloses = 0;
  for (const CallRecord& call : calls) {
    if (IsWrite(call) && section == 0) section = 10;
    if (call.function == Call::WriteLn && call.argument == "<html>") section = 30;
    if (call.function == Call::Randomise) section = 40;
    if (call.function == Call::WriteLn && call.argument == "</center>") section = 60;
    sections.push_back(section);
    if (call.function == Call::WriteLn && call.argument == kBlockClose && ++blockCloses == 2) section = 50;
  }
  return sections;
}

// The write steps after the console is open, in order: each one's text, and whether it failed. A step ends
// at its write, or at the first call of it that failed.
struct WriteStep {
  std::string text;
  bool failed;
};

std::vector<WriteStep> WriteStepsOf(const std::vector<CallRecord>& calls,
                                    std::vector<std::string>& problems) {
  std::vector<WriteStep> steps;
  bool consoleOpen = false;
  bool pending = false;
  for (const CallRecord& call : calls) {
    if (IsLog(call)) continue;
    if (!consoleOpen) {
      consoleOpen = call.function == Call::OpenConsole;
      continue;
    }
    if (IsWrite(call)) {
      steps.push_back({call.argument + (call.function == Call::WriteLn ? "\n" : ""), call.failed});
      pending = false;
    } else if (FeedsAWrite(call)) {
      pending = !call.failed;
      if (call.failed) steps.push_back({"", true});
    } else if (pending) {
      problems.push_back(std::string(NameOf(call.function)) + " came between a call and the write it feeds");
    }
  }
  if (pending) problems.push_back("a call fed no write");
  return steps;
}

struct CleanRuns {
  ScriptedOutside windowed;  // InNativeConsole gives 0: the three notes
  ScriptedOutside native;    // the single converted note, which a failing run-mode test also gives
  CleanRuns() {
    native.inNativeConsole = -1;
    for (ScriptedOutside* outside : {&windowed, &native}) {
      UseStableColours(*outside);
      Main(*outside);
    }
  }
};

const CleanRuns& Clean() {
  static const CleanRuns runs;
  return runs;
}

enum class Gate { kNone, kPresence, kVersion, kConsole };

// What a rule found wrong with one run.
using Problems = std::vector<std::string>;

// Every failed step is followed at once by one entry of Main's handler, in the order of the steps and with
// the step's section as its marker. The presence probe handles its own failure; a handler entry that
// cannot be written is lost.
void OneHandlerEntryPerFailedStep(const ScriptedOutside& run, Gate /*gate*/, Problems& problems) {
  const std::vector<CallRecord>& calls = run.calls;
  const std::vector<int> sections = SectionsOf(calls);
  std::vector<Entry> expected;
  for (size_t i = 1; i < calls.size(); ++i) {
    if (!calls[i].failed) continue;
    if (calls[i].function == Call::EventLog && IsHandlerEntry(calls[i].argument)) continue;
    if (i + 1 == calls.size() || calls[i + 1].function != Call::EventLog ||
        !IsHandlerEntry(calls[i + 1].argument)) {
      problems.push_back("no handler entry right after the failed call " + std::to_string(i));
      continue;
    }
    if (calls[i + 1].failed) continue;
    expected.push_back({HandlerEntry(kInjected.number, kInjected.description, sections[i]), std::nullopt});
  }
  std::vector<Entry> handlerEntries;
  for (const Entry& entry : run.entries)
    if (!entry.type) handlerEntries.push_back(entry);
  if (handlerEntries != expected) {
    std::ostringstream text;
    text << handlerEntries.size() << " entries for " << expected.size() << " failed steps:";
    for (const Entry& entry : handlerEntries) text << " [" << entry.text.substr(2) << "]";
    problems.push_back(text.str());
  }
}

// A failed presence probe logs its own entry at once.
void TheProbeLogsItsOwnFailure(const ScriptedOutside& run, Gate /*gate*/, Problems& problems) {
  const std::vector<CallRecord>& calls = run.calls;
  if (calls[0].failed && !(calls.size() > 1 && calls[1].function == Call::EventLog &&
                           calls[1].argument == ProbeEntry(kInjected.number, kInjected.description)))
    problems.push_back("no probe entry after the failed probe");
}

// A run that passes the gates ends by closing the console it opened, and makes no gate entry.
void APassedRunClosesItsConsole(const ScriptedOutside& run, Gate gate, Problems& problems) {
  if (gate != Gate::kNone) return;
  const std::vector<CallRecord>& calls = run.calls;
  const bool opened = std::any_of(calls.begin(), calls.end(), [&](const CallRecord& call) {
    return call.function == Call::OpenConsole && !call.failed && run.openConsole != -1;
  });
  if (run.terminated) problems.push_back("the run ended at a gate");
  if (!opened || run.CountOf(Call::CloseConsole) != 1 || run.LastLibraryCall() != Call::CloseConsole)
    problems.push_back("the run did not end by closing the console it opened");
  for (const Entry& entry : run.entries)
    if (entry.type) problems.push_back("a gate entry: " + entry.text);
}

// A run that passes the gates writes the clean run's page less the texts of its failed steps: each step
// is its write and the calls that feed it, and a step whose call failed writes nothing.
void ThePageLosesOnlyTheFailedSteps(const ScriptedOutside& run, Gate gate, Problems& problems) {
  if (gate != Gate::kNone) return;
  const std::vector<CallRecord>& calls = run.calls;
  const bool runModeFailed = std::any_of(calls.begin(), calls.end(), [](const CallRecord& call) {
    return call.function == Call::InNativeConsole && call.failed;
  });
  const ScriptedOutside& clean =
      run.inNativeConsole != 0 || runModeFailed ? Clean().native : Clean().windowed;
  Problems ignored;
  const std::vector<WriteStep> cleanSteps = WriteStepsOf(clean.calls, ignored);
  const std::vector<WriteStep> steps = WriteStepsOf(calls, problems);
  if (steps.size() != cleanSteps.size()) {
    problems.push_back("write steps: " + std::to_string(steps.size()) + " for " +
                       std::to_string(cleanSteps.size()) + " in the clean run");
    return;
  }
  std::string page;
  for (size_t i = 0; i < steps.size(); ++i)
    if (!steps[i].failed) page += cleanSteps[i].text;
  if (run.output != page) problems.push_back("the page is not the clean page less the failed steps' texts");
}

// A failed gate ends the run with its own entry, before anything is written and without closing a console.
void AFailedGateEndsTheRunWithItsEntry(const ScriptedOutside& run, Gate gate, Problems& problems) {
  if (gate == Gate::kNone) return;
  const std::vector<CallRecord>& calls = run.calls;
  if (!run.terminated || calls.back().function != Call::Terminate || run.CountOf(Call::Terminate) != 1)
    problems.push_back("the run did not end at its gate");
  if (std::any_of(calls.begin(), calls.end(), IsWrite) || !run.output.empty())
    problems.push_back("something was written before the gate");
  if (run.CountOf(Call::CloseConsole) != 0) problems.push_back("CloseConsole after the gate");
  std::string gateEntry;
  for (const CallRecord& call : calls)
    if (call.function == Call::EventLog && !IsHandlerEntry(call.argument)) gateEntry = call.argument;
  const bool right = gate == Gate::kPresence  ? gateEntry == kNotInstalled
                     : gate == Gate::kVersion ? StartsWith(gateEntry, kWrongVersion)
                                              : gateEntry == kConsoleFailure;
  if (!right) problems.push_back("the last gate entry tried was the wrong one: " + gateEntry);
}

struct Rule {
  const char* name;
  void (*check)(const ScriptedOutside& run, Gate gate, Problems& problems);
};

const Rule kRules[] = {
    {"OneHandlerEntryPerFailedStep", OneHandlerEntryPerFailedStep},
    {"TheProbeLogsItsOwnFailure", TheProbeLogsItsOwnFailure},
    {"APassedRunClosesItsConsole", APassedRunClosesItsConsole},
    {"ThePageLosesOnlyTheFailedSteps", ThePageLosesOnlyTheFailedSteps},
    {"AFailedGateEndsTheRunWithItsEntry", AFailedGateEndsTheRunWithItsEntry},
};

// Every rule's problems with one run, each led by the rule's name; empty when the run keeps them all.
Problems Violations(const ScriptedOutside& run, Gate gate) {
  Problems violations;
  for (const Rule& rule : kRules) {
    Problems problems;
    rule.check(run, gate, problems);
    for (const std::string& problem : problems) violations.push_back(std::string(rule.name) + ": " + problem);
  }
  return violations;
}

// The clean run of one run mode: 0 takes the three notes of the footer, -1 the converted-console note.
const ScriptedOutside& CleanOf(int16_t inNativeConsole) {
  return inNativeConsole != 0 ? Clean().native : Clean().windowed;
}

ScriptedOutside RunFailing(const std::vector<int>& failing, int16_t inNativeConsole = 0) {
  ScriptedOutside outside;
  UseStableColours(outside);
  outside.inNativeConsole = inNativeConsole;
  outside.failingCallIndices = failing;
  Main(outside);
  return outside;
}

std::string Describe(const std::vector<int>& failing, const std::vector<std::string>& problems) {
  std::ostringstream text;
  text << "failing calls {";
  for (size_t i = 0; i < failing.size(); ++i) text << (i ? "," : "") << failing[i];
  text << "}:";
  for (const std::string& problem : problems) text << "\n  " << problem;
  return text.str();
}

// The gate that a failure of the k-th call of the clean run leads to: the calls before the first write are
// the probe, the version test and the console test.
Gate GateOf(int k) {
  const std::vector<CallRecord>& calls = Clean().windowed.calls;
  if (IsWrite(calls[static_cast<size_t>(k)])) return Gate::kNone;
  for (int i = 0; i <= k; ++i)
    if (IsWrite(calls[static_cast<size_t>(i)])) return Gate::kNone;
  const Call function = calls[static_cast<size_t>(k)].function;
  if (function == Call::OpenConsole) return Gate::kConsole;
  return k == 0 ? Gate::kPresence : Gate::kVersion;
}

int CleanCallCount(int16_t inNativeConsole) {
  return static_cast<int>(CleanOf(inNativeConsole).calls.size());
}

TEST(FaultInjection, TheCleanRunsMakeNoEntryAndPassTheChecks) {
  for (const ScriptedOutside* clean : {&Clean().windowed, &Clean().native}) {
    EXPECT_TRUE(clean->entries.empty());
    const Problems problems = Violations(*clean, Gate::kNone);
    EXPECT_TRUE(problems.empty()) << Describe({}, problems);
  }
}

struct RunMode {
  const char* name;
  int16_t inNativeConsole;
};

// Each sweep runs under both branches of the footer's run-mode test.
struct Sweep : ::testing::TestWithParam<RunMode> {
  int16_t mode = GetParam().inNativeConsole;
};

TEST_P(Sweep, EveryCallFailingInTurn) {
  for (int k = 0; k < CleanCallCount(mode); ++k) {
    ScriptedOutside run = RunFailing({k}, mode);
    std::vector<std::string> problems = Violations(run, GateOf(k));
    if (!run.calls[static_cast<size_t>(k)].failed) problems.push_back("the chosen call did not fail");
    EXPECT_TRUE(problems.empty()) << Describe({k}, problems);
  }
}

TEST_P(Sweep, TheLogFailingAtEachEntryOfEachFailingRun) {
  int logFailures = 0;
  for (int k = 0; k < CleanCallCount(mode); ++k) {
    ScriptedOutside once = RunFailing({k}, mode);
    for (size_t j = 0; j < once.calls.size(); ++j) {
      if (once.calls[j].function != Call::EventLog) continue;
      ++logFailures;
      const bool probeEntry =
          k == 0 && j == 1;  // the probe's own entry failing leaves Main's handler to go on
      Gate gate = probeEntry ? Gate::kNone : GateOf(k);
      std::vector<int> failing{k, static_cast<int>(j)};
      std::vector<std::string> problems = Violations(RunFailing(failing, mode), gate);
      EXPECT_TRUE(problems.empty()) << Describe(failing, problems);
    }
  }
  EXPECT_GT(logFailures, 0);
}

// Sets of failing calls after the gates, each from its own seed. NOLVET_FAULT_SEED replays one set.
TEST_P(Sweep, RandomSetsOfFailingCalls) {
  constexpr unsigned kFirstSeed = 20261218;
  constexpr int kSets = 400;
  int firstWrite = 0;
  while (!IsWrite(CleanOf(mode).calls[static_cast<size_t>(firstWrite)])) ++firstWrite;
  std::vector<unsigned> seeds;
  if (const char* replay = std::getenv("NOLVET_FAULT_SEED")) {
    seeds.push_back(static_cast<unsigned>(std::strtoul(replay, nullptr, 10)));
  } else {
    for (int i = 0; i < kSets; ++i) seeds.push_back(kFirstSeed + static_cast<unsigned>(i));
  }
  int failedSets = 0;
  for (unsigned seed : seeds) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> size(1, 12);
    std::uniform_int_distribution<int> index(firstWrite,
                                             CleanCallCount(mode) + 40);  // the later ones hit entries
    std::set<int> chosen;
    for (int n = size(generator); n > 0; --n) chosen.insert(index(generator));
    std::vector<int> failing(chosen.begin(), chosen.end());
    std::vector<std::string> problems = Violations(RunFailing(failing, mode), Gate::kNone);
    if (!problems.empty() && ++failedSets <= 5)
      ADD_FAILURE() << "seed " << seed << " (replay: NOLVET_FAULT_SEED=" << seed << "), "
                    << Describe(failing, problems);
  }
  EXPECT_EQ(failedSets, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, Sweep,
                         ::testing::Values(RunMode{"WindowedConsole", 0}, RunMode{"NativeConsole", -1}),
                         nolvet::testing::NamedByRow());

// The judge itself: records of a run with one failed write, each spoilt by hand in one way, are rejected.
struct SpoiltRecord {
  const char* name;
  void (*spoil)(ScriptedOutside&);
  const char* rule;  // the rule that must reject it
};

struct Judge : ::testing::TestWithParam<SpoiltRecord> {};

TEST_P(Judge, RejectsABadRecord) {
  int write = 0;
  while (!IsWrite(Clean().windowed.calls[static_cast<size_t>(write)])) ++write;
  ScriptedOutside run = RunFailing({write + 2});
  ASSERT_EQ(run.calls[static_cast<size_t>(write + 2)].argument, "<head>");
  ASSERT_TRUE(Violations(run, Gate::kNone).empty()) << "the record is sound before it is spoilt";
  GetParam().spoil(run);
  const Problems problems = Violations(run, Gate::kNone);
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string& problem) {
    return StartsWith(problem, GetParam().rule);
  })) << Describe({}, problems);
}

INSTANTIATE_TEST_SUITE_P(
    FaultInjection, Judge,
    ::testing::Values(
        SpoiltRecord{"EntryLost", [](ScriptedOutside& run) { run.entries.clear(); },
                     "OneHandlerEntryPerFailedStep"},
        SpoiltRecord{"EntryWithAnotherMarker", [](ScriptedOutside& run) { run.entries[0].text.back() = '1'; },
                     "OneHandlerEntryPerFailedStep"},
        SpoiltRecord{"FailedTextStillWritten",
                     [](ScriptedOutside& run) { run.output.insert(run.output.find("<title>"), "<head>\n"); },
                     "ThePageLosesOnlyTheFailedSteps"},
        SpoiltRecord{"PageEndMissing",
                     [](ScriptedOutside& run) { run.output.erase(run.output.rfind("</body></html>")); },
                     "ThePageLosesOnlyTheFailedSteps"},
        SpoiltRecord{"ConsoleLeftOpen", [](ScriptedOutside& run) { run.calls.erase(run.calls.end() - 1); },
                     "APassedRunClosesItsConsole"},
        SpoiltRecord{"GateEntryMade",
                     [](ScriptedOutside& run) {
                       run.entries.push_back({kNotInstalled, 1});
                     },
                     "APassedRunClosesItsConsole"}),
    nolvet::testing::NamedByRow());

}  // namespace
}  // namespace nolvet::testing
