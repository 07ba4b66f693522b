// RunTests.cpp: the run against the scripted stand-in: the start-up gates, the handler's entries and
// where the run goes on after each kind of failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

#include "main/Module1.h"
#include "tests/support/LogEntries.h"
#include "tests/support/ScriptedOutside.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::operator<<;  // the tables' rows print as their names

// The text carries its own blank line, and WriteLn then adds one more line end in the output. The
// same string serves as the expected argument and as the key by which FailText picks out the
// header write, so it has to match the run's text byte for byte.
const std::string kHeader = "Content-Type: text/html\n\n";

// GoogleTest builds a new fixture object for each test, so scripted failures, recorded calls and
// entries do not carry over. Main goes through the whole run inside Run(), so a test has to finish
// its scripting before calling it.
struct RunFixture : ::testing::Test {
  ScriptedOutside outside;
  void Run() { Main(outside); }
  // Looks for the text anywhere in the joined output, so a searched text may span several writes.
  // Tests use this to show that two lines are neighbours with nothing between them.
  [[nodiscard]] bool Wrote(const std::string& text) const {
    return outside.output.find(text) != std::string::npos;
  }
};

// --- A clean run ---

using CleanRun = RunFixture;

TEST_F(CleanRun, MakesNoEntryAndEndsWithThePageEndAndCloseConsole) {
  Run();
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_FALSE(outside.terminated);
  ASSERT_GE(outside.calls.size(), 2u);
  const CallRecord& last = outside.calls.back();
  const CallRecord& beforeLast = outside.calls[outside.calls.size() - 2];
  EXPECT_EQ(last.function, Call::CloseConsole);
  EXPECT_EQ(beforeLast.function, Call::WriteLn);
  EXPECT_EQ(beforeLast.argument, "</body></html>");
}

TEST_F(CleanRun, CallsTheLibraryInTheOrderOfTheRun) {
  Run();
  std::vector<Call> functions = outside.Functions();
  // Probe, gate, console, then the header as the first output.
  ASSERT_GE(functions.size(), 4u);
  EXPECT_THAT(std::vector<Call>(functions.begin(), functions.begin() + 4),
              ElementsAre(Call::LibVersion, Call::LibVersion, Call::OpenConsole, Call::WriteLn));
  EXPECT_EQ(outside.calls[3].argument, kHeader);
  // One Randomise(0) before the first Random; 78 Random(0, 255), each followed by its CharToHex.
  EXPECT_EQ(outside.CountOf(Call::Randomise), 1);
  auto randomise = std::find(functions.begin(), functions.end(), Call::Randomise);
  auto firstRandom = std::find(functions.begin(), functions.end(), Call::Random);
  EXPECT_LT(randomise, firstRandom);
  EXPECT_EQ(outside.calls[static_cast<size_t>(randomise - functions.begin())].argument, "0");
  EXPECT_EQ(outside.CountOf(Call::Random), 78);
  for (size_t i = 0; i < outside.calls.size(); ++i) {
    if (outside.calls[i].function != Call::Random) continue;
    EXPECT_EQ(outside.calls[i].argument, "0,255");
    EXPECT_EQ(outside.calls[i + 1].function, Call::CharToHex);
  }
  // Each letter: three draws and their hex, the tag, the letter, the letter end.
  std::vector<Call> letter(firstRandom, firstRandom + 9);
  EXPECT_THAT(letter, ElementsAre(Call::Random, Call::CharToHex, Call::Random, Call::CharToHex, Call::Random,
                                  Call::CharToHex, Call::Writes, Call::Writes, Call::WriteLn));
  EXPECT_EQ(outside.CountOf(Call::Writes), 52);
  // The footer asks again for the version, for the date without a format, then for the run mode.
  EXPECT_EQ(outside.CountOf(Call::LibVersion), 3);
  auto date = std::find_if(outside.calls.begin(), outside.calls.end(),
                           [](const CallRecord& call) { return call.function == Call::PHPDateNow; });
  ASSERT_NE(date, outside.calls.end());
  EXPECT_EQ(date->argument, "NULL");
  EXPECT_EQ((date - 1)->function, Call::LibVersion);
}

TEST_F(CleanRun, DrawsEachLettersColourInTheOrderRedGreenBlue) {
  // n counts the draws from 0, so n % 3 tells red, green and blue apart. 146, 171 and 33 are 92,
  // AB and 21 in hex; three different values show up any swap of the parts. K is the eleventh
  // letter and takes draws 30, 31 and 32.
  outside.random = [](int n) { return n % 3 == 0 ? 146 : n % 3 == 1 ? 171 : 33; };
  Run();
  EXPECT_TRUE(Wrote("<font color=\"#92AB21\">K&nbsp;</font>\n"));
}

// --- The presence gate ---

using PresenceGate = RunFixture;

TEST_F(PresenceGate, WithoutTheLibraryLogsTheProbesErrorThenNotInstalledAndEnds) {
  outside.Fail(Call::LibVersion, 0, {48, "Error in loading DLL telquar8.dll: no such file"});
  Run();
  EXPECT_THAT(outside.entries,
              ElementsAre(Entry{ProbeEntry(48, "Error in loading DLL telquar8.dll: no such file"), 1},
                          Entry{kNotInstalled, 1}));
  EXPECT_TRUE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::LibVersion), 1);  // the version test is not taken
  EXPECT_EQ(outside.CountOf(Call::OpenConsole), 0);
  EXPECT_EQ(outside.output, "");
}

TEST_F(PresenceGate, AnyVersionValuePassesTheProbe) {
  // The probe takes the 0 and the gate takes the 134. The probe asks just whether the call works;
  // judging the number is left to the gate.
  outside.nextLibVersions = {0, 134};
  Run();
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_FALSE(outside.terminated);
}

TEST_F(PresenceGate, AFailingProbeEntryGoesToMainsHandlerAndTheRunGoesOnWithTheVersionTest) {
  outside.Fail(Call::LibVersion, 1, {48, "missing"});
  outside.Fail(Call::EventLog, 1, {5, "log down"});
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{HandlerEntry(5, "log down", 0), std::nullopt}));
  EXPECT_FALSE(outside.terminated);
  EXPECT_TRUE(Wrote("</body></html>\n"));
}

// --- The version gate ---

// The version the gate reads, compared signed against the minimum, 119; the entry's call then gives 118.
struct GateVersion : RunFixture, ::testing::WithParamInterface<int32_t> {
  // Hides the fixture's Run so that the versions are queued first: 134 for the probe, the
  // parameter for the gate, 118 for the third call. When the gate passes, that third call is the
  // footer's, which is why the 118 then causes no entry. The base Run has to be named in full, or
  // this one would call itself.
  void Run() {
    outside.nextLibVersions = {134, GetParam(), 118};
    RunFixture::Run();
  }
};

using VersionAtLeastTheMinimum = GateVersion;

TEST_P(VersionAtLeastTheMinimum, PassesTheGate) {
  Run();
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_FALSE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::OpenConsole), 1);
}

// 119 is the lowest version let through, so a comparison that demanded more than the minimum would
// fail here.
INSTANTIATE_TEST_SUITE_P(VersionGate, VersionAtLeastTheMinimum, ::testing::Values(119, 120, INT32_MAX),
                         NamedByValue());

using VersionBelowTheMinimum = GateVersion;

TEST_P(VersionBelowTheMinimum, EndsTheRunWithTheWrongVersionEntryBeforeTheConsole) {
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{WrongVersion("1.18"), 1}));
  EXPECT_TRUE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::OpenConsole), 0);
  EXPECT_EQ(outside.output, "");
}

// The negative values hold the comparison to signed: read as unsigned, -119 would be far above 119
// and would pass.
INSTANTIATE_TEST_SUITE_P(VersionGate, VersionBelowTheMinimum, ::testing::Values(118, 0, -119, INT32_MIN),
                         NamedByValue());

using VersionGate = RunFixture;

TEST_F(VersionGate, WrongVersionEntryShowsAFreshCallsValue) {
  outside.nextLibVersions = {134, 100, 110};
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{WrongVersion("1.1"), 1}));
  EXPECT_EQ(outside.CountOf(Call::LibVersion), 3);
}

TEST_F(VersionGate, LibVersionFailingAtTheGateLeadsToTheWrongVersionEntry) {
  outside.Fail(Call::LibVersion, 2, {7, "gate"});
  outside.nextLibVersions = {134, 118};  // a failing call takes no value
  Run();
  EXPECT_THAT(outside.entries,
              ElementsAre(Entry{HandlerEntry(7, "gate", 0), std::nullopt}, Entry{WrongVersion("1.18"), 1}));
  EXPECT_TRUE(outside.terminated);
}

TEST_F(VersionGate, LibVersionFailingAgainForTheEntryLeavesTwoHandlerEntriesAndEnds) {
  outside.Fail(Call::LibVersion, 2, {7, "gate"});
  outside.Fail(Call::LibVersion, 3, {8, "entry"});
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{HandlerEntry(7, "gate", 0), std::nullopt},
                                           Entry{HandlerEntry(8, "entry", 0), std::nullopt}));
  EXPECT_TRUE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::OpenConsole), 0);
}

// --- The console gate ---

using ConsoleGate = RunFixture;

TEST_F(ConsoleGate, MinusOneEndsTheRunWithTheConsoleFailureEntry) {
  outside.openConsole = -1;
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{kConsoleFailure, 1}));
  EXPECT_TRUE(outside.terminated);
  EXPECT_EQ(outside.output, "");
  EXPECT_EQ(outside.CountOf(Call::CloseConsole), 0);
}

// -1 is the one result that means failure. -2 and INT32_MIN are here so that a test for any
// negative number would not do in its place.
struct ConsoleOpened : RunFixture, ::testing::WithParamInterface<int32_t> {};

TEST_P(ConsoleOpened, AnyOtherResultPassesTheGateAndTheRunClosesTheConsole) {
  outside.openConsole = GetParam();
  Run();
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_FALSE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::CloseConsole), 1);
}

INSTANTIATE_TEST_SUITE_P(ConsoleGate, ConsoleOpened, ::testing::Values(0, 1, -2, INT32_MIN, INT32_MAX),
                         NamedByValue());

TEST_F(ConsoleGate, OpenConsoleRaisingLogsTheErrorThenTheConsoleFailure) {
  outside.Fail(Call::OpenConsole, 0, {51, "no tty"});
  Run();
  EXPECT_THAT(outside.entries,
              ElementsAre(Entry{HandlerEntry(51, "no tty", 0), std::nullopt}, Entry{kConsoleFailure, 1}));
  EXPECT_TRUE(outside.terminated);
  EXPECT_EQ(outside.CountOf(Call::WriteLn), 0);
}

// --- The kind of each entry, which the Windows log turns into the entry's event ID ---

struct KindCase {
  const char* name;
  // Applied to the test's own ScriptedOutside before the run starts.
  std::function<void(ScriptedOutside&)> script;
  std::vector<EntryKind> kinds;
};

// GoogleTest finds this overload through the type's namespace and shows the row's name in
// messages; without it the parameter would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

struct EntryKinds : RunFixture, ::testing::WithParamInterface<KindCase> {};

// Each cause of a failed start gives its own kind to the not-installed entry, while the texts stay those
// of every cause: a missing file and a damaged one raise the same error 48 and differ in its mark alone.
TEST_P(EntryKinds, NameTheCauseOfEachEntry) {
  GetParam().script(outside);
  Run();
  std::vector<EntryKind> kinds;
  for (const Entry& entry : outside.entries) kinds.push_back(entry.kind);
  // Compares the whole list, so an extra, absent or reordered entry fails the test as well as a
  // wrong kind.
  EXPECT_EQ(kinds, GetParam().kinds);
}

const KindCase kKindCases[] = {
    {"LibraryMissing",
     [](ScriptedOutside& o) {
       o.Fail(Call::LibVersion, 0, {48, "no such file"});
     },
     {EntryKind::kProbeError, EntryKind::kLibraryMissing}},
    {"LibraryDamaged",
     [](ScriptedOutside& o) {
       o.Fail(Call::LibVersion, 0, {48, "not a valid image", true});
     },
     {EntryKind::kProbeError, EntryKind::kLibraryDamaged}},
    {"LibraryWithoutLibVersion",
     [](ScriptedOutside& o) {
       o.Fail(Call::LibVersion, 0, {453, "no LibVersion"});
     },
     {EntryKind::kProbeError, EntryKind::kFunctionMissing}},
    {"AnyOtherProbeFailureCountsAsMissing",
     [](ScriptedOutside& o) {
       o.Fail(Call::LibVersion, 0, {5, "scripted", true});
     },
     {EntryKind::kProbeError, EntryKind::kLibraryMissing}},
    {"LibraryTooOld", [](ScriptedOutside& o) { o.libVersion = 118; }, {EntryKind::kLibraryTooOld}},
    {"ConsoleUnavailable", [](ScriptedOutside& o) { o.openConsole = -1; }, {EntryKind::kConsoleUnavailable}},
    {"ConsoleRaising",
     [](ScriptedOutside& o) { o.Fail(Call::OpenConsole); },
     {EntryKind::kRunError, EntryKind::kConsoleUnavailable}},
    {"ErrorsOfTheRun",
     [](ScriptedOutside& o) {
       o.Fail(Call::PHPDateNow);
       o.Fail(Call::CloseConsole);
     },
     {EntryKind::kRunError, EntryKind::kRunError}},
};

INSTANTIATE_TEST_SUITE_P(Causes, EntryKinds, ::testing::ValuesIn(kKindCases), NamedByRow());

// --- One failing step: its entry, its marker, and where the run goes on ---

struct StepFailure {
  const char* name;
  std::function<void(ScriptedOutside&)> script;
  // The last marker the run had set when the step failed: 10 for the header, 30 for the page head,
  // 40 for the letters, 50 for the footer and 60 for the page end and closing the console. A
  // marker covers a group of steps, so it does not name a single line.
  int marker;
  std::vector<std::string> missing;  // texts no longer on the page
  std::vector<std::string> present;  // texts still on it
};

struct OneFailingStep : RunFixture, ::testing::WithParamInterface<StepFailure> {};

TEST_P(OneFailingStep, MakesOneEntryWithItsMarkerAndTheRunGoesOn) {
  GetParam().script(outside);
  Run();
  ASSERT_EQ(outside.entries.size(), 1u);
  EXPECT_EQ(outside.entries[0].type, std::nullopt);
  EXPECT_THAT(outside.entries[0].text, ::testing::EndsWith(") at line " + std::to_string(GetParam().marker)));
  for (const std::string& text : GetParam().missing) EXPECT_THAT(outside.output, Not(HasSubstr(text)));
  for (const std::string& text : GetParam().present) EXPECT_THAT(outside.output, HasSubstr(text));
  EXPECT_FALSE(outside.terminated);
  EXPECT_EQ(outside.LastLibraryCall(), Call::CloseConsole);
}

const StepFailure kStepFailures[] = {
    {"Header", [](ScriptedOutside& o) { o.FailText(Call::WriteLn, kHeader); }, 10, {"Content-Type"}, {}},
    {"HtmlLine",
     [](ScriptedOutside& o) { o.FailText(Call::WriteLn, "<html>"); },
     30,
     {"<html>"},
     {"<head>\n"}},
    {"Randomise", [](ScriptedOutside& o) { o.Fail(Call::Randomise); }, 40, {}, {"A&nbsp;", "Z&nbsp;"}},
    {"ColourTagOfK",
     [](ScriptedOutside& o) { o.Fail(Call::Writes, 21); },
     40,
     {"\">K&nbsp;"},
     {"</font>\nK&nbsp;</font>\n<font color=\"#"}},
    {"RandomBeyond16Bits",
     [](ScriptedOutside& o) { o.random = [](int n) { return n == 30 ? 32768 : 17; }; },
     40,
     {"<font color=\"#111111\">K"},
     {"\nK&nbsp;</font>\n<font color=\"#111111\">L&nbsp;</font>"}},
    {"Letter",
     [](ScriptedOutside& o) { o.FailText(Call::Writes, "Q&nbsp;"); },
     40,
     {"Q&nbsp;"},
     {"P&nbsp;", "R&nbsp;"}},
    {"HexOfTheLastBlue",
     [](ScriptedOutside& o) { o.Fail(Call::CharToHex, 78); },
     40,
     {"\">Z&nbsp;"},
     {"</font>\nZ&nbsp;</font>\n"}},
    {"VersionLineDate",
     [](ScriptedOutside& o) { o.Fail(Call::PHPDateNow); },
     50,
     {"Running DLL version"},
     {"This program \n"}},
    {"RunModeTest",
     [](ScriptedOutside& o) { o.Fail(Call::InNativeConsole); },
     50,
     {"Windowed app", "not yet converted", "HTTP server CGI"},
     {"This program \nhas been successfully converted using LINK.EXE or EDITBIN.EXE /EDIT "
      "/SUBSYSTEML:CONSOLE<p>\n\n"
      "</center>\n"}},
    {"CentreEnd",
     [](ScriptedOutside& o) { o.FailText(Call::WriteLn, "</center>"); },
     60,
     {"\n</center>\n"},
     {"</body></html>\n"}},
    {"CloseConsole", [](ScriptedOutside& o) { o.Fail(Call::CloseConsole); }, 60, {}, {"</body></html>\n"}},
};

INSTANTIATE_TEST_SUITE_P(Steps, OneFailingStep, ::testing::ValuesIn(kStepFailures),
                         nolvet::testing::NamedByRow());

// --- The handler: its entries, and where the run goes on ---

using Handler = RunFixture;

TEST_F(Handler, AFailingHeaderLeavesThePageHeadAsTheFirstOutput) {
  outside.FailText(Call::WriteLn, kHeader);
  Run();
  EXPECT_THAT(outside.output, StartsWith("<html>\n<head>\n"));
}

TEST_F(Handler, TheEntryGivesNumberDescriptionAndMarkerExactly) {
  outside.FailText(Call::WriteLn, "</head>", {-2147221504, "Automation error (x)"});
  Run();
  EXPECT_THAT(outside.entries,
              ElementsAre(Entry{"\r\nError:-2147221504 (Automation error (x)) at line 30", std::nullopt}));
}

TEST_F(Handler, ALogThatFailsInTheHandlerIsDroppedAndThePageStillArrives) {
  outside.FailText(Call::WriteLn, "<head>");
  outside.Fail(Call::EventLog);
  Run();
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_THAT(outside.output, Not(HasSubstr("<head>")));
  EXPECT_THAT(outside.output, HasSubstr("<title>"));
  EXPECT_EQ(outside.calls.back().function, Call::CloseConsole);
}

TEST_F(Handler, ErrorsInSeveralStepsGiveEntriesInTheirOrderWithTheirMarkers) {
  outside.FailText(Call::WriteLn, "</center>", {3, "c"});
  outside.FailText(Call::WriteLn, "<head>", {1, "a"});
  outside.FailText(Call::Writes, "M&nbsp;", {2, "b"});
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{HandlerEntry(1, "a", 30), std::nullopt},
                                           Entry{HandlerEntry(2, "b", 40), std::nullopt},
                                           Entry{HandlerEntry(3, "c", 60), std::nullopt}));
}

// --- A line that finds no memory ---

struct ClaimCase {
  const char* name;
  size_t claimed;  // the length that the date result claims, far beyond its block
};

struct NoMemoryForALine : RunFixture, ::testing::WithParamInterface<ClaimCase> {};

// The line is never copied: the memory for it is asked for first, and refused. Nothing of the line is
// written, the step's error is 7 and the run goes on.
TEST_P(NoMemoryForALine, IsOutOfMemoryAtItsStepAndTheRunGoesOn) {
  outside.dateLength = GetParam().claimed;
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{HandlerEntry(7, "Out of memory", 50), std::nullopt}));
  EXPECT_FALSE(Wrote(" - the date is "));
  EXPECT_TRUE(Wrote("</a> \nThis program \n"));
  EXPECT_EQ(outside.LastLibraryCall(), Call::CloseConsole);
}

INSTANTIATE_TEST_SUITE_P(Claims, NoMemoryForALine,
                         ::testing::Values(ClaimCase{"MoreThanMemoryHolds", PTRDIFF_MAX / 128},
                                           ClaimCase{"PastAnyObjectsSize", SIZE_MAX - 16}),
                         nolvet::testing::NamedByRow());

// An error whose description is longer than the error's room keeps the room's worth of it.
TEST_F(Handler, AnOverlongDescriptionIsCutAtTheErrorsRoom) {
  const std::string description(RunError::kDescriptionRoom + 100, 'x');
  outside.FailText(Call::WriteLn, "<head>", {9, description});
  Run();
  EXPECT_THAT(outside.entries,
              ElementsAre(Entry{HandlerEntry(9, description.substr(0, RunError::kDescriptionRoom), 30),
                                std::nullopt}));
}

TEST_F(Handler, WhenEveryWriteFailsTheRunStillTakesEveryStep) {
  for (Call function : {Call::WriteLn, Call::Writes, Call::Randomise, Call::Random, Call::InNativeConsole,
                        Call::CloseConsole})
    outside.Fail(function);
  Run();
  EXPECT_EQ(outside.output, "");
  EXPECT_FALSE(outside.terminated);
  int failed = 0;
  for (const CallRecord& call : outside.calls) failed += call.failed;
  EXPECT_EQ(static_cast<int>(outside.entries.size()), failed);
  // The markers come in their order and take every value after the gates.
  std::vector<int> markers;
  for (const Entry& entry : outside.entries)
    markers.push_back(std::stoi(entry.text.substr(entry.text.rfind(' ') + 1)));
  EXPECT_TRUE(std::is_sorted(markers.begin(), markers.end()));
  EXPECT_EQ(std::set<int>(markers.begin(), markers.end()), (std::set<int>{10, 30, 40, 50, 60}));
  EXPECT_EQ(outside.LastLibraryCall(), Call::CloseConsole);
}

// --- The run mode ---

using RunMode = RunFixture;

TEST_F(RunMode, ZeroSelectsTheThreeNotes) {
  Run();
  EXPECT_FALSE(Wrote("successfully converted"));
  EXPECT_TRUE(Wrote("Windowed app"));
  EXPECT_TRUE(Wrote("not yet converted"));
  EXPECT_TRUE(Wrote("HTTP server CGI process"));
  EXPECT_TRUE(Wrote("<p>\n\n</center>\n</body></html>\n"));
}

struct NativeConsole : RunFixture, ::testing::WithParamInterface<int16_t> {};

// The mode counts as true when it is not 0, whatever its sign or size. The values 256 and -256
// have a zero low byte and would be taken for 0 if the mode were cut to 8 bits; 2 and -256 also
// rule out a comparison with 1 or -1.
TEST_P(NativeConsole, AnyNonZeroValueSelectsTheSingleConvertedNote) {
  outside.inNativeConsole = GetParam();
  Run();
  EXPECT_TRUE(Wrote("successfully converted"));
  EXPECT_FALSE(Wrote("Windowed app"));
  EXPECT_FALSE(Wrote("not yet converted"));
  EXPECT_FALSE(Wrote("HTTP server CGI process"));
  EXPECT_TRUE(Wrote("<p>\n\n</center>\n</body></html>\n"));
}

INSTANTIATE_TEST_SUITE_P(RunMode, NativeConsole,
                         ::testing::Values(int16_t{1}, int16_t{-1}, int16_t{2}, int16_t{INT16_MIN},
                                           int16_t{INT16_MAX}, int16_t{256}, int16_t{-256}),
                         NamedByValue());

// --- The version text of the footer ---

struct VersionText {
  int32_t version;
  const char* text;
};

// Lets GoogleTest print a row readably, for example "120 as 1.2".
std::ostream& operator<<(std::ostream& out, const VersionText& c) {
  return out << c.version << " as " << c.text;
}

struct FooterVersion : RunFixture, ::testing::WithParamInterface<VersionText> {};

TEST_P(FooterVersion, IsTheShortestDecimalOfTheHundredths) {
  // The probe and the gate each take a 134, so the footer gets the tested value even when it is
  // far below the minimum and would have ended the run at the gate.
  outside.nextLibVersions = {134, 134, GetParam().version};
  Run();
  EXPECT_TRUE(Wrote(std::string(" - Running DLL version ") + GetParam().text + " - the date is "));
}

// Hundredths lose their trailing zeros and, if nothing is left, the point too: 120 gives 1.2 and
// 100 gives 1. A value below 100 keeps a leading zero, as 7 gives 0.07. INT32_MIN has no positive
// counterpart in 32 bits, so its digits cannot be had by simply negating it.
INSTANTIATE_TEST_SUITE_P(Versions, FooterVersion,
                         ::testing::Values(VersionText{134, "1.34"}, VersionText{120, "1.2"},
                                           VersionText{100, "1"}, VersionText{119, "1.19"},
                                           VersionText{7, "0.07"}, VersionText{-250, "-2.5"},
                                           VersionText{INT32_MIN, "-21474836.48"},
                                           VersionText{INT32_MAX, "21474836.47"}),
                         NamedByValue());

// --- Values at the edges of what the library gives ---

// The first red drawn is the parameter; every other draw is 0.
struct FirstDraw : RunFixture, ::testing::WithParamInterface<int32_t> {
  void Run() {
    // Draw 0 is the red of the letter A. GetParam is static, so the lambda can call it without a
    // capture.
    outside.random = [](int n) { return n == 0 ? GetParam() : 0; };
    RunFixture::Run();
  }
};

using DrawWithin16Bits = FirstDraw;

TEST_P(DrawWithin16Bits, ColoursTheLetterWithItsHex) {
  Run();
  EXPECT_TRUE(outside.entries.empty());
  // The expected red comes from the same Hex helper that the scripted library offers, and the two
  // draws of 0 add 00 each for green and blue.
  EXPECT_TRUE(Wrote("<font color=\"#" + ScriptedOutside::Hex(GetParam()) + "0000\">A&nbsp;"));
}

// The two ends of the 16-bit range that CharToHex takes; one step further on either side is an
// overflow.
INSTANTIATE_TEST_SUITE_P(ColourDraw, DrawWithin16Bits, ::testing::Values(32767, -32768), NamedByValue());

using DrawBeyond16Bits = FirstDraw;

// The draw must be checked before it is narrowed. A plain cast would turn 65536 into 0 and 65535
// into -1, and the letter would get a wrong colour with no entry made. The error costs A its tag
// alone: the letter, its closing tag and the whole of B follow.
TEST_P(DrawBeyond16Bits, IsAnOverflowThatLeavesTheLetterWithoutItsColourTag) {
  Run();
  EXPECT_THAT(outside.entries, ElementsAre(Entry{HandlerEntry(6, "Overflow", 40), std::nullopt}));
  EXPECT_TRUE(Wrote("<head>\n"));
  EXPECT_TRUE(Wrote("size=\"6\">\nA&nbsp;</font>\n<font color=\"#000000\">B&nbsp;"));
}

INSTANTIATE_TEST_SUITE_P(ColourDraw, DrawBeyond16Bits,
                         ::testing::Values(32768, -32769, 65535, INT32_MAX, INT32_MIN, 65536),
                         NamedByValue());

struct TextCase {
  const char* name;
  // A std::string, since its length is kept apart from its content and the text may therefore hold
  // a NUL.
  std::string hex;
  std::string date;
};

struct LibraryTexts : RunFixture, ::testing::WithParamInterface<TextCase> {};

// The library's texts are joined as they come: no check of their length or their characters.
TEST_P(LibraryTexts, AreWrittenAsTheyCome) {
  outside.charToHex = [](int16_t) { return GetParam().hex; };
  outside.date = GetParam().date;
  Run();
  EXPECT_TRUE(outside.entries.empty());
  const std::string& hex = GetParam().hex;
  EXPECT_TRUE(Wrote("\n<font color=\"#" + hex + hex + hex + "\">A&nbsp;</font>\n"));
  // A line crosses to the library NUL-terminated, so what the library sees of it ends at its first NUL.
  const std::string& date = GetParam().date;
  // For "a\0b" the NUL is at index 1, so the expected rest is "a", and the "<br>\r\n" joined on
  // behind it is lost with the b. The line end that WriteLn adds still comes, as it is not part of
  // the passed text.
  const size_t nul = date.find('\0');
  const std::string rest = nul == std::string::npos ? date + "<br>\r\n" : date.substr(0, nul);
  EXPECT_TRUE(Wrote(" - the date is " + rest + "\n"));
}

// 1 << 20 is 1,048,576 characters. The hex text stands three times in a tag, so one tag passes 3
// MiB. The last row gives its length of 3 explicitly, because a string built from the literal
// alone would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(Texts, LibraryTexts,
                         ::testing::Values(TextCase{"Empty", "", ""},
                                           TextCase{"VeryLong", std::string(1 << 20, 'F'),
                                                    std::string(1 << 20, 'd')},
                                           TextCase{"WithAQuoteAndANul", "\"", std::string("a\0b", 3)}),
                         nolvet::testing::NamedByRow());

}  // namespace
}  // namespace nolvet::testing
