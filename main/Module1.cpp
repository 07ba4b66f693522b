// Module1.cpp: the run-step table and the loop that takes it. Each row is one run step: the marker in
// force while it runs, what it does, where the run goes next, and where it goes on after an error.
#include "main/Module1.h"

#include <exception>
#include <string>
#include <utility>

#include "HomePage.h"
#include "page/Page.h"
#include "page/PageTexts.h"
#include "platform/RunError.h"
#include "platform/Runtime.h"
#include "support/IsDLLInstalled.h"

namespace nolvet {
namespace {

// What one run carries from step to step.
struct Module1 {
  explicit Module1(Outside& seam) : outside(seam) {}

  Outside& outside;
  int16_t lineMarker = 0;
  std::string homeLink;
  std::string lineFeed;
  std::string quote;
  int16_t letterCode = 0;
  int16_t letterLimit = 0;
  bool loopEntered = false;
};

using StepAction = bool (*)(Module1&);  // a test's result; other steps give true

enum class Kind { kArm, kAction, kTest, kMarker, kTerminate, kReturn };

struct RunStep {
  int number;
  int16_t marker;  // lineMarker while the step runs; a marker step sets it to this value
  Kind kind;
  const char* what;
  StepAction action;
  int next;       // for a test: where the run goes when the test holds
  int otherwise;  // for a test: where it goes when it does not
  int resume;     // where the run goes on after an error in this step; 0 for a step that raises none
};

// --- The steps' actions -------------------------------------------------------------------------------

bool BuildHomeLink(Module1& run) {
  run.homeLink = page::HomeLink(kHomePageUrl);
  return true;
}
bool SetLineFeed(Module1& run) {
  run.lineFeed = CharFromCode(10);
  return true;
}
bool SetQuote(Module1& run) {
  run.quote = CharFromCode(34);
  return true;
}

bool LibraryIsPresent(Module1& run) { return IsDLLInstalled(run.outside) != 0; }
bool VersionIsTooLow(Module1& run) { return run.outside.LibVersion() < kMinimumLibVersion; }

bool WrongVersionEntry(Module1& run) {
  std::string found = FormatNumber(static_cast<double>(run.outside.LibVersion()) / 100);
  std::string wanted = FormatNumber(NumberFromText(IntegerText(kMinimumLibVersion)) / 100);
  run.outside.EventLog("Wrong DLL version for this test program version v" + found + " found" + page::kCrLf +
                           "I want version v" + wanted,
                       1);
  return true;
}
bool NotInstalledEntry(Module1& run) {
  run.outside.EventLog(std::string(page::kCrLf) + "DLL TELQUAR8.DLL is not installed or in the PATH", 1);
  return true;
}

bool ConsoleFails(Module1& run) { return run.outside.OpenConsole() == -1; }
bool ConsoleFailureEntry(Module1& run) {
  run.outside.EventLog(std::string(page::kCrLf) + "NOLVET" + " Couldn't open a console window", 1);
  return true;
}

bool ResponseHeader(Module1& run) {
  page::WriteContentType(run.outside);
  return true;
}

template <const char* text>
bool Line(Module1& run) {
  run.outside.WriteLn(text);
  return true;
}
// A line that ends in one line feed of its own, before the line end of WriteLn.
template <const char* text>
bool LineEndingInLineFeed(Module1& run) {
  run.outside.WriteLn(text + run.lineFeed);
  return true;
}
template <const char* text>
bool LineEndingInCrLf(Module1& run) {
  run.outside.WriteLn(std::string(text) + page::kCrLf);
  return true;
}

bool BodyTag(Module1& run) {
  run.outside.WriteLn(page::BodyTag(run.quote));
  return true;
}
bool Seed(Module1& run) {
  run.outside.Randomise(0);
  return true;
}
bool FontLine(Module1& run) {
  run.outside.WriteLn(page::FontLine(run.quote));
  return true;
}

// The loop's limit and first value are taken once, on entry; the loop end comes back to the test alone.
bool LettersRemain(Module1& run) {
  if (!run.loopEntered) {
    run.loopEntered = true;
    run.letterLimit = static_cast<int16_t>(CodeOfFirstChar("Z"));
    run.letterCode = static_cast<int16_t>(CodeOfFirstChar("A"));
  }
  return run.letterCode <= run.letterLimit;
}
bool ColourTag(Module1& run) {
  page::WriteColourTag(run.outside, run.quote);
  return true;
}
bool Letter(Module1& run) {
  page::WriteLetter(run.outside, run.letterCode);
  return true;
}
bool NextLetter(Module1& run) {
  run.letterCode = AddInt16(run.letterCode, 1);
  return true;
}

bool HomeLinkLine(Module1& run) {
  run.outside.WriteLn(run.homeLink);
  return true;
}
bool VersionAndDateLine(Module1& run) {
  page::WriteVersionAndDateLine(run.outside);
  return true;
}
bool RunsAsNativeConsole(Module1& run) { return run.outside.InNativeConsole() != 0; }

bool CloseConsole(Module1& run) {
  run.outside.CloseConsole();
  return true;
}

// --- The table ----------------------------------------------------------------------------------------

constexpr RunStep Do(int number, int16_t marker, const char* what, StepAction action, int next) {
  return {number, marker, Kind::kAction, what, action, next, next, next};
}
constexpr RunStep Test(int number, int16_t marker, const char* what, StepAction action, int whenTrue,
                       int whenFalse) {
  return {number, marker, Kind::kTest, what, action, whenTrue, whenFalse, whenTrue};
}
constexpr RunStep Marker(int number, int16_t marker) {
  return {number, marker, Kind::kMarker, "Marker step", nullptr, number + 1, number + 1, 0};
}
constexpr RunStep Terminate(int number) {
  return {number, 0, Kind::kTerminate, "Immediate termination", nullptr, 0, 0, 0};
}

using namespace page;  // the fixed texts

// After an error the run goes on at the step a plain step would go to next, or at the branch a test takes
// when it holds; the rows that differ say so in their last column.
constexpr RunStep kRunSteps[] = {
    {1, 0, Kind::kArm, "Arm the error handler", nullptr, 2, 2, 0},
    Do(2, 0, "Build homeLink", BuildHomeLink, 3),
    Do(3, 0, "Set lineFeed to one line feed", SetLineFeed, 4),
    Do(4, 0, "Set quote to one double quote", SetQuote, 5),
    Test(5, 0, "Presence test", LibraryIsPresent, 6, 9),
    Test(6, 0, "Version test: below the minimum?", VersionIsTooLow, 7, 11),
    Do(7, 0, "Wrong-version entry", WrongVersionEntry, 8),
    Terminate(8),
    Do(9, 0, "Not-installed entry", NotInstalledEntry, 10),
    Terminate(10),
    Test(11, 0, "Console test: does OpenConsole give -1?", ConsoleFails, 12, 14),
    Do(12, 0, "Console-failure entry", ConsoleFailureEntry, 13),
    Terminate(13),
    Marker(14, 10),
    Do(15, 10, "Response header", ResponseHeader, 16),
    Marker(16, 30),
    Do(17, 30, "<html>", Line<kHtmlOpen>, 18),
    Do(18, 30, "<head>", Line<kHeadOpen>, 19),
    Do(19, 30, "Title line", Line<kTitleLine>, 20),
    Do(20, 30, "</head>", Line<kHeadClose>, 21),
    Do(21, 30, "Body tag", BodyTag, 22),
    Marker(22, 40),
    Do(23, 40, "Seed the random generator", Seed, 24),
    Do(24, 40, "Banner font line", FontLine, 25),
    Do(25, 40, "Banner text line", Line<kBannerText>, 26),
    Do(26, 40, "Banner closing line", Line<kBlockClose>, 27),
    Do(27, 40, "Font line of the alphabet", FontLine, 28),
    Test(28, 40, "Loop head: letters remain?", LettersRemain, 29, 33),
    Do(29, 40, "Colour tag of the letter", ColourTag, 30),
    Do(30, 40, "The letter", Letter, 31),
    Do(31, 40, "</font>", Line<kLetterEnd>, 32),
    {32, 40, Kind::kAction, "Loop end: the next letter", NextLetter, 28, 28, /*resume: leave the loop*/ 33},
    Do(33, 40, "Closing line of the alphabet", Line<kBlockClose>, 34),
    Marker(34, 50),
    Do(35, 50, "Demonstration notice", Line<kDemoNotice>, 36),
    Do(36, 50, "Add-in line", LineEndingInCrLf<kAddInLine>, 37),
    Do(37, 50, "homeLink", HomeLinkLine, 38),
    Do(38, 50, "Version and date line", VersionAndDateLine, 39),
    Do(39, 50, "Run-mode lead-in", Line<kRunModeLeadIn>, 40),
    Test(40, 50, "Run-mode test: a native console?", RunsAsNativeConsole, 41, 42),
    Do(41, 50, "Converted-console note", LineEndingInLineFeed<kConvertedNote>, 45),
    Do(42, 50, "Windowed-console note", LineEndingInLineFeed<kWindowedNote>, 43),
    Do(43, 50, "Not-yet-converted note", LineEndingInLineFeed<kNotConvertedNote>, 44),
    Do(44, 50, "Web-server note", LineEndingInLineFeed<kWebServerNote>, 45),
    Marker(45, 60),
    Do(46, 60, "</center>", Line<kCentreEnd>, 47),
    Do(47, 60, "</body></html>", Line<kPageEnd>, 48),
    Do(48, 60, "Close the console", CloseConsole, 49),
    {49, 60, Kind::kReturn, "Return from Main", nullptr, 0, 0, 0},
};

constexpr int kStepCount = static_cast<int>(sizeof kRunSteps / sizeof kRunSteps[0]);

constexpr bool TableIsWhole() {
  int16_t marker = 0;
  for (int i = 0; i < kStepCount; ++i) {
    const RunStep& step = kRunSteps[i];
    bool ends = step.kind == Kind::kTerminate || step.kind == Kind::kReturn;
    // Told by the kind, not by the action's address: that comparison is no constant under -fsanitize=null.
    bool raises = step.kind == Kind::kAction || step.kind == Kind::kTest;
    if (step.number != i + 1 || step.marker < marker) return false;
    if (!ends &&
        (step.next < 1 || step.next > kStepCount || step.otherwise < 1 || step.otherwise > kStepCount))
      return false;
    if (raises != (step.resume != 0) || step.resume > kStepCount) return false;
    if (step.kind == Kind::kTerminate && step.marker != 0) return false;
    marker = step.marker;
  }
  return kStepCount == 49 && kRunSteps[kStepCount - 1].kind == Kind::kReturn;
}
static_assert(TableIsWhole(), "the run-step table must hold steps 1 to 49 in order, each leading somewhere");

// --- The handler --------------------------------------------------------------------------------------

// One entry for one error. When the log itself fails there is nowhere left to record that, so the error
// is dropped and the run goes on: the page still reaches the client.
void Report(Module1& run, const RunError& error) {
  try {
    run.outside.EventLog(std::string(page::kCrLf) + "Error:" + FormatNumber(error.number) + " (" +
                             error.description + ") at line " + FormatNumber(int32_t{run.lineMarker}),
                         std::nullopt);
  } catch (const RunError&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

void Main(Outside& outside) {
  Module1 run{outside};
  int number = 1;
  for (;;) {
    const RunStep& step = kRunSteps[number - 1];
    switch (step.kind) {
      case Kind::kArm:  // the handler below is in place for every step
        number = step.next;
        continue;
      case Kind::kMarker:
        run.lineMarker = step.marker;
        number = step.next;
        continue;
      case Kind::kTerminate:
        outside.Terminate();
        return;
      case Kind::kReturn:
        return;
      case Kind::kAction:
      case Kind::kTest:
        break;
    }
    RunError error{};
    try {
      number = step.action(run) ? step.next : step.otherwise;
      continue;
    } catch (RunError& raised) {
      error = std::move(raised);
    } catch (const std::exception& foreign) {
      error = ErrorFrom(foreign);
    }
    Report(run, error);
    number = step.resume;
  }
}

}  // namespace nolvet
