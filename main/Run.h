// Run.h: the run-step table and the run made from it, over a seam type: the seam's interface, through which
// the tests' stand-ins drive it, or the real seam, whose calls the program then makes directly. Each row is
// one run step: the marker in force while it runs, what it does, where the run goes next, and where it goes
// on after an error; each row becomes the code of its step when the program is compiled.
#pragma once

#include <iterator>
#include <optional>

#include "HomePage.h"
#include "main/LogTexts.h"
#include "page/Page.h"
#include "page/PageTexts.h"
#include "platform/Outside.h"
#include "platform/Runtime.h"
#include "platform/Text.h"
#include "support/IsDLLInstalled.h"

namespace nolvet::steps {

// What one run carries from step to step, and the error of the step that failed.
template <typename Seam>
struct RunState {
  explicit RunState(Seam& seam) : outside(seam) {}

  Seam& outside;
  RunError error;
  int16_t lineMarker = 0;
  EntryKind absence = EntryKind::kLibraryMissing;  // why the probe found no library, once it has failed
  JoinedText homeLink;
  ShortText lineFeed;
  char quote = 0;
  int16_t letterCode = 0;
  int16_t letterLimit = 0;
  bool loopEntered = false;
};

// What a step gives: a test's result, true for every other step, or an error in run.error. (clang-format
// would lay the attribute out as though it were a call.)
// clang-format off
enum class [[nodiscard]] Outcome { kTrue, kFalse, kError };
// clang-format on
template <typename Seam>
using StepAction = Outcome (*)(RunState<Seam>&);

constexpr Outcome Done(bool succeeded) { return succeeded ? Outcome::kTrue : Outcome::kError; }
constexpr Outcome Holds(bool holds) { return holds ? Outcome::kTrue : Outcome::kFalse; }
// A value the run keeps for later steps, or the step's error when none came.
template <typename Value>
Outcome Keep(std::optional<Value> value, Value& kept) {
  if (!value) return Outcome::kError;
  kept = *value;
  return Outcome::kTrue;
}

enum class Kind { kArm, kAction, kTest, kMarker, kTerminate, kReturn };

template <typename Seam>
struct RunStep {
  int number;
  int16_t marker;  // lineMarker while the step runs; a marker step sets it to this value
  Kind kind;
  StepAction<Seam> action;
  int next;       // for a test: where the run goes when the test holds
  int otherwise;  // for a test: where it goes when it does not
  int resume;     // where the run goes on after an error in this step; 0 for a step that raises none
};

// --- The steps' actions -------------------------------------------------------------------------------

template <typename Seam>
Outcome BuildHomeLink(RunState<Seam>& run) {
  return Done(page::HomeLink(kHomePageUrl, run.homeLink, run.error));
}
template <typename Seam>
Outcome SetLineFeed(RunState<Seam>& run) {
  return Keep(CharFromCode(10, run.error), run.lineFeed);
}
template <typename Seam>
Outcome SetQuote(RunState<Seam>& run) {
  return Keep(CharOfCode(34, run.error), run.quote);
}

template <typename Seam>
Outcome LibraryIsPresent(RunState<Seam>& run) {
  const std::optional<int16_t> installed = IsDLLInstalled(run.outside, run.absence, run.error);
  return installed ? Holds(*installed != 0) : Outcome::kError;
}
template <typename Seam>
Outcome VersionIsTooLow(RunState<Seam>& run) {
  const std::optional<int32_t> version = run.outside.LibVersion(run.error);
  return version ? Holds(*version < kMinimumLibVersion) : Outcome::kError;
}

// A start-up entry, joined from its pieces: short, so on the stack.
template <typename Seam, typename... Pieces>
Outcome Entry(RunState<Seam>& run, EntryKind kind, const Pieces&... pieces) {
  JoinedText entry;
  return Done(entry.Join(run.error, pieces...) && run.outside.EventLog(entry.c_str(), 1, kind, run.error));
}
template <typename Seam>
Outcome WrongVersionEntry(RunState<Seam>& run) {
  const std::optional<int32_t> version = run.outside.LibVersion(run.error);
  if (!version) return Outcome::kError;
  const ShortText found = FormatNumber(static_cast<double>(*version) / 100);
  const ShortText wanted = FormatNumber(NumberFromText(IntegerText(kMinimumLibVersion).View()) / 100);
  return Entry(run, EntryKind::kLibraryTooOld, kWrongVersionFound, found.View(), kFound, page::kCrLf,
               kVersionWanted, wanted.View());
}
template <typename Seam>
Outcome NotInstalledEntry(RunState<Seam>& run) {
  return Entry(run, run.absence, page::kCrLf, kNotInstalled);
}

template <typename Seam>
Outcome ConsoleFails(RunState<Seam>& run) {
  const std::optional<int32_t> opened = run.outside.OpenConsole(run.error);
  return opened ? Holds(*opened == -1) : Outcome::kError;
}
template <typename Seam>
Outcome ConsoleFailureEntry(RunState<Seam>& run) {
  return Entry(run, EntryKind::kConsoleUnavailable, page::kCrLf, kProgramName, kNoConsole);
}

template <typename Seam>
Outcome ResponseHeader(RunState<Seam>& run) {
  return Done(page::WriteContentType(run.outside, run.error));
}

template <const char* text, typename Seam>
Outcome Line(RunState<Seam>& run) {
  return Done(run.outside.WriteLn(text, run.error));
}
// A line that ends in one line feed of its own, before the line end of WriteLn.
template <const char* text, typename Seam>
Outcome LineEndingInLineFeed(RunState<Seam>& run) {
  return Done(page::WriteLineEndingIn(run.outside, text, run.lineFeed.View(), run.error));
}
template <const char* text, typename Seam>
Outcome LineEndingInCrLf(RunState<Seam>& run) {
  return Done(page::WriteLineEndingIn(run.outside, text, page::kCrLf, run.error));
}

template <typename Seam>
Outcome BodyTag(RunState<Seam>& run) {
  return Done(page::WriteBodyTag(run.outside, run.quote, run.error));
}
template <typename Seam>
Outcome Seed(RunState<Seam>& run) {
  return Done(run.outside.Randomise(0, run.error));
}
template <typename Seam>
Outcome FontLine(RunState<Seam>& run) {
  return Done(page::WriteFontLine(run.outside, run.quote, run.error));
}

// The loop's limit and first value are taken once, on entry; the loop end comes back to the test alone.
template <typename Seam>
Outcome LettersRemain(RunState<Seam>& run) {
  if (!run.loopEntered) {
    run.loopEntered = true;
    const std::optional<int> limit = CodeOfFirstChar("Z", run.error);
    const std::optional<int> first = limit ? CodeOfFirstChar("A", run.error) : std::nullopt;
    if (!first) return Outcome::kError;
    run.letterLimit = static_cast<int16_t>(*limit);
    run.letterCode = static_cast<int16_t>(*first);
  }
  return Holds(run.letterCode <= run.letterLimit);
}
template <typename Seam>
Outcome ColourTag(RunState<Seam>& run) {
  return Done(page::WriteColourTag(run.outside, run.quote, run.error));
}
template <typename Seam>
Outcome Letter(RunState<Seam>& run) {
  return Done(page::WriteLetter(run.outside, run.letterCode, run.error));
}
template <typename Seam>
Outcome NextLetter(RunState<Seam>& run) {
  return Keep(AddInt16(run.letterCode, 1, run.error), run.letterCode);
}

template <typename Seam>
Outcome HomeLinkLine(RunState<Seam>& run) {
  return Done(run.outside.WriteLn(run.homeLink.c_str(), run.error));
}
template <typename Seam>
Outcome VersionAndDateLine(RunState<Seam>& run) {
  return Done(page::WriteVersionAndDateLine(run.outside, run.error));
}
template <typename Seam>
Outcome RunsAsNativeConsole(RunState<Seam>& run) {
  const std::optional<int16_t> native = run.outside.InNativeConsole(run.error);
  return native ? Holds(*native != 0) : Outcome::kError;
}

template <typename Seam>
Outcome CloseConsole(RunState<Seam>& run) {
  return Done(run.outside.CloseConsole(run.error));
}

// --- The table ----------------------------------------------------------------------------------------

// The helpers that fill a row's columns, for a table over `Seam`: a base of the table's own, as a class's
// own constexpr functions cannot yet be called in the initialisers of its members.
template <typename Seam>
struct Rows {
  static constexpr RunStep<Seam> Do(int number, int16_t marker, StepAction<Seam> action, int next) {
    return {number, marker, Kind::kAction, action, next, next, next};
  }
  static constexpr RunStep<Seam> Test(int number, int16_t marker, StepAction<Seam> action, int whenTrue,
                                      int whenFalse) {
    return {number, marker, Kind::kTest, action, whenTrue, whenFalse, whenTrue};
  }
  static constexpr RunStep<Seam> Marker(int number, int16_t marker) {
    return {number, marker, Kind::kMarker, nullptr, number + 1, number + 1, 0};
  }
  static constexpr RunStep<Seam> Terminate(int number) {
    return {number, 0, Kind::kTerminate, nullptr, 0, 0, 0};
  }
};

using namespace page;  // the fixed texts

// After an error the run goes on at the step a plain step would go to next, or at the branch a test takes
// when it holds; the rows that differ say so in their last column.
template <typename Seam>
struct Table : Rows<Seam> {
  using Rows<Seam>::Do;
  using Rows<Seam>::Test;
  using Rows<Seam>::Marker;
  using Rows<Seam>::Terminate;

  static constexpr RunStep<Seam> kSteps[] = {
      {1, 0, Kind::kArm, nullptr, 2, 2, 0},  // arms the handler
      Do(2, 0, BuildHomeLink, 3),
      Do(3, 0, SetLineFeed, 4),
      Do(4, 0, SetQuote, 5),
      Test(5, 0, LibraryIsPresent, 6, 9),
      Test(6, 0, VersionIsTooLow, 7, 11),
      Do(7, 0, WrongVersionEntry, 8),
      Terminate(8),
      Do(9, 0, NotInstalledEntry, 10),
      Terminate(10),
      Test(11, 0, ConsoleFails, 12, 14),
      Do(12, 0, ConsoleFailureEntry, 13),
      Terminate(13),
      Marker(14, 10),
      Do(15, 10, ResponseHeader, 16),
      Marker(16, 30),
      Do(17, 30, Line<kHtmlOpen>, 18),
      Do(18, 30, Line<kHeadOpen>, 19),
      Do(19, 30, Line<kTitleLine>, 20),
      Do(20, 30, Line<kHeadClose>, 21),
      Do(21, 30, BodyTag, 22),
      Marker(22, 40),
      Do(23, 40, Seed, 24),
      Do(24, 40, FontLine, 25),
      Do(25, 40, Line<kBannerText>, 26),
      Do(26, 40, Line<kBlockClose>, 27),
      Do(27, 40, FontLine, 28),
      Test(28, 40, LettersRemain, 29, 33),
      Do(29, 40, ColourTag, 30),
      Do(30, 40, Letter, 31),
      Do(31, 40, Line<kLetterEnd>, 32),
      {32, 40, Kind::kAction, NextLetter, 28, 28, /*resume: leave the loop*/ 33},
      Do(33, 40, Line<kBlockClose>, 34),
      Marker(34, 50),
      Do(35, 50, Line<kDemoNotice>, 36),
      Do(36, 50, LineEndingInCrLf<kAddInLine>, 37),
      Do(37, 50, HomeLinkLine, 38),
      Do(38, 50, VersionAndDateLine, 39),
      Do(39, 50, Line<kRunModeLeadIn>, 40),
      Test(40, 50, RunsAsNativeConsole, 41, 42),
      Do(41, 50, LineEndingInLineFeed<kConvertedNote>, 45),
      Do(42, 50, LineEndingInLineFeed<kWindowedNote>, 43),
      Do(43, 50, LineEndingInLineFeed<kNotConvertedNote>, 44),
      Do(44, 50, LineEndingInLineFeed<kWebServerNote>, 45),
      Marker(45, 60),
      Do(46, 60, Line<kCentreEnd>, 47),
      Do(47, 60, Line<kPageEnd>, 48),
      Do(48, 60, CloseConsole, 49),
      {49, 60, Kind::kReturn, nullptr, 0, 0, 0},
  };
};

// Each row in its place, leading somewhere within the table, with the marker in force where it stands, and
// the columns that its kind never reads left as the helpers above fill them.
template <typename Seam>
constexpr bool TableIsWhole() {
  constexpr const RunStep<Seam>* kRunSteps = Table<Seam>::kSteps;
  constexpr int kStepCount = static_cast<int>(std::size(Table<Seam>::kSteps));
  int16_t marker = 0;
  for (int i = 0; i < kStepCount; ++i) {
    const RunStep<Seam>& step = kRunSteps[i];
    bool ends = step.kind == Kind::kTerminate || step.kind == Kind::kReturn;
    // Told by the kind, not by the action's address: that comparison is no constant under -fsanitize=null.
    bool raises = step.kind == Kind::kAction || step.kind == Kind::kTest;
    if (step.number != i + 1) return false;
    if (step.kind == Kind::kMarker ? step.marker < marker : step.marker != marker) return false;
    if (ends ? step.next != 0 || step.otherwise != 0
             : step.next < 1 || step.next > kStepCount || step.otherwise < 1 || step.otherwise > kStepCount)
      return false;
    if (step.kind != Kind::kTest && step.otherwise != step.next) return false;
    if (raises != (step.resume != 0) || step.resume > kStepCount) return false;
    if (step.kind == Kind::kMarker) marker = step.marker;
  }
  return kStepCount == 49 && kRunSteps[kStepCount - 1].kind == Kind::kReturn;
}

// --- The handler --------------------------------------------------------------------------------------

// One entry for the step's error. When it cannot be made, or the log itself fails, there is nowhere left to
// record that, so the run goes on without it: the page still reaches the client. Out of line and cold: a
// clean run never reports.
template <typename Seam>
[[gnu::cold, gnu::noinline]] void Report(RunState<Seam>& run) {
  const RunError& error = run.error;
  JoinedText entry;
  RunError lost;
  const bool logged =
      entry.Join(lost, page::kCrLf, kHandlerError, FormatNumber(error.Number()).View(), kDescriptionOpen,
                 error.Description(), kAtLine, FormatNumber(int32_t{run.lineMarker}).View()) &&
      run.outside.EventLog(entry.c_str(), std::nullopt, EntryKind::kRunError, lost);
  static_cast<void>(logged);
}

// --- The run, generated from the table ----------------------------------------------------------------

// How many rows lead to step `number`, each row counted once however many of its columns name it.
template <typename Seam>
constexpr int Entries(int number) {
  int entries = 0;
  for (const RunStep<Seam>& step : Table<Seam>::kSteps) {
    if (step.next == number || step.otherwise == number || step.resume == number) ++entries;
  }
  return entries;
}

template <int number, typename Seam>
void Run(RunState<Seam>& run);
template <int number, typename Seam>
void Step(RunState<Seam>& run);

// The step that the run goes to: its code in place where only one row leads to it, so that a straight
// stretch of steps is one function with one frame; a call of its own where several rows meet, so that no
// step's code is made twice and a cycle of steps (the letter loop) becomes a loop.
template <int number, typename Seam>
[[gnu::always_inline]] inline void GoTo(RunState<Seam>& run) {
  if constexpr (Entries<Seam>(number) == 1) {
    Step<number>(run);
  } else {
    Run<number>(run);
  }
}

// Step `number` as code of its own: its row's action called directly, then the row's next, otherwise or
// resume step. Each step is instantiated once.
template <int number, typename Seam>
[[gnu::always_inline]] inline void Step(RunState<Seam>& run) {
  constexpr RunStep<Seam> step = Table<Seam>::kSteps[number - 1];
  if constexpr (step.kind == Kind::kArm) {  // the handler below is in place for every step
    GoTo<step.next>(run);
  } else if constexpr (step.kind == Kind::kMarker) {
    run.lineMarker = step.marker;
    GoTo<step.next>(run);
  } else if constexpr (step.kind == Kind::kTerminate) {
    run.outside.Terminate();
  } else if constexpr (step.kind == Kind::kAction || step.kind == Kind::kTest) {
    // Each way on is taken from one place, so that its code is placed once.
    const Outcome outcome = step.action(run);
    if (__builtin_expect(outcome == Outcome::kError, 0)) {
      Report(run);
      if constexpr (step.resume != step.next) return GoTo<step.resume>(run);
    } else if constexpr (step.kind == Kind::kTest) {
      if (outcome == Outcome::kFalse) return GoTo<step.otherwise>(run);
    }
    GoTo<step.next>(run);
  }  // kReturn: the run is over
}

// A step where several rows meet, out of line.
template <int number, typename Seam>
void Run(RunState<Seam>& run) {
  Step<number>(run);
}

// The whole run, through `outside`.
template <typename Seam>
void Take(Seam& outside) {
  static_assert(TableIsWhole<Seam>(),
                "the run-step table must hold steps 1 to 49 in order, each leading somewhere");
  RunState<Seam> run{outside};
  Run<1>(run);
}

}  // namespace nolvet::steps
