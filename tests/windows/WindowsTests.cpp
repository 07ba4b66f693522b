// WindowsTests.cpp: the Windows build (nolvet.exe and telquar8.dll) run under Wine as a web server would
// run it, and its resources read back from the binaries. Wine's advapi and eventlog channels show each
// event-log entry: its source, type, event ID and text. The installers are InstallerTests.cpp's.
#include <gmock/gmock.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "tests/support/TestNames.h"
#include "tests/windows/Wine.h"

namespace {

using namespace nolvet::wine;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

TEST(WindowsProgram, WritesThePageOfTheLinuxBuild) {
  const auto [windows, linux] = AlongsideTheLinuxBuild([] { return RunUnderWine(kBuild); });
  EXPECT_TRUE(ExitedWith(windows, 0));
  EXPECT_THAT(windows.out, StartsWith("Content-Type: text/html\n\n"));
  EXPECT_THAT(windows.out, EndsWith("</body></html>\n"));
  EXPECT_EQ(Comparable(windows.out), Comparable(linux.out));
  EXPECT_NE(Comparable(windows.out), windows.out);  // the letters did get colours
  EXPECT_THAT(windows.out, ::testing::HasSubstr(" - Running DLL version " NOLVET_LIBRARY_VERSION_TEXT " - "));
}

TEST(WindowsProgram, WithoutTheLibraryWritesNothingAndLogsBothStartUpErrors) {
  const Outcome outcome = RunWithoutTheLibrary();
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 2u) << outcome.err;
  for (const Entry& entry : entries) {
    EXPECT_EQ(entry.source, "nolvet");
    EXPECT_EQ(entry.type, 0x0001);  // EVENTLOG_ERROR_TYPE
  }
  EXPECT_EQ(entries[0].id, kProbeErrorEvent);
  EXPECT_EQ(entries[1].id, kLibraryMissingEvent);
  EXPECT_EQ(entries[0].level, "err");
  EXPECT_THAT(entries[0].text, StartsWith("Error 48 - Error in loading DLL telquar8.dll: "));
  EXPECT_THAT(entries[0].text, EndsWith(") in IsDLLInstalled()"));
  EXPECT_GT(entries[0].text.size(),
            std::strlen("Error 48 - Error in loading DLL telquar8.dll: ) in IsDLLInstalled()"))
      << "the loader's own message is missing";
  // The system's message for a missing module names no file, so the name appears once, in the lead.
  EXPECT_EQ(entries[0].text.find("telquar8.dll", std::strlen("Error 48 - Error in loading DLL telquar8.dll")),
            std::string::npos)
      << "the message is not the system's";
  EXPECT_EQ(entries[1].level, "err");
  EXPECT_EQ(entries[1].text, "\r\nDLL TELQUAR8.DLL is not installed or in the PATH");
}

TEST(WindowsProgram, AMissingFunctionIsLoggedAsInformationAndTheRunGoesOn) {
  const Outcome outcome = RunUnderWine(kBuild / "without-date", kEventChannels);
  EXPECT_TRUE(ExitedWith(outcome, 0));
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 1u) << outcome.err;
  EXPECT_EQ(entries[0].level, "trace");
  EXPECT_EQ(entries[0].source, "nolvet");
  EXPECT_EQ(entries[0].type, 0x0004);  // EVENTLOG_INFORMATION_TYPE
  EXPECT_EQ(entries[0].id, kRunErrorEvent);
  EXPECT_THAT(entries[0].text,
              StartsWith("\r\nError:453 (Can't find DLL entry point PHPDateNow in telquar8.dll: "));
}

// A telquar8.dll in the current folder and none beside the program: the DLL search must pass it by, so
// the run ends at the library probe. The library there is the real one, which would serve the page.
TEST(WindowsProgram, NeverLoadsALibraryFromTheCurrentFolder) {
  const TemporaryFolder program;
  const TemporaryFolder current;
  fs::copy_file(kBuild / "nolvet.exe", program.path / "nolvet.exe");
  fs::copy_file(kBuild / "telquar8.dll", current.path / "telquar8.dll");
  const Outcome outcome = RunUnderWine(current.path, kEventChannels, (program.path / "nolvet.exe").string());
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 2u) << outcome.err;
  EXPECT_EQ(entries[1].text, "\r\nDLL TELQUAR8.DLL is not installed or in the PATH");
}

// The current folder leaves the search, the PATH stays: a library found only there serves the page.
TEST(WindowsProgram, FindsTheLibraryOnThePath) {
  const TemporaryFolder program;
  const TemporaryFolder library;
  const TemporaryFolder current;
  fs::copy_file(kBuild / "nolvet.exe", program.path / "nolvet.exe");
  fs::copy_file(kBuild / "telquar8.dll", library.path / "telquar8.dll");
  std::string onPath = "Z:" + library.path.string();  // Wine's drive Z: is the Unix root
  std::replace(onPath.begin(), onPath.end(), '/', '\\');
  const Outcome outcome = RunProcess(
      {NOLVET_WINE, (program.path / "nolvet.exe").string()},
      {std::string("WINEPREFIX=") + NOLVET_WINEPREFIX, "WINEDEBUG=-all", "WINEPATH=" + onPath}, current.path);
  EXPECT_TRUE(ExitedWith(outcome, 0));
  EXPECT_THAT(outcome.out, EndsWith("</body></html>\n"));
}

// A damaged telquar8.dll beside the program: the system's message for it names the file through an insert,
// which the entry fills.
TEST(WindowsProgram, ADamagedLibraryIsLoggedWithItsNameInTheSystemsMessage) {
  const TemporaryFolder folder;
  fs::copy_file(kBuild / "nolvet.exe", folder.path / "nolvet.exe");
  std::ofstream(folder.path / "telquar8.dll", std::ios::binary) << "MZ, but no more of a DLL than that";
  const Outcome outcome = RunUnderWine(folder.path, kEventChannels);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 2u) << outcome.err;
  static const std::string kLead = "Error 48 - Error in loading DLL telquar8.dll: ";
  ASSERT_THAT(entries[0].text, StartsWith(kLead));
  const std::string message = entries[0].text.substr(kLead.size());
  EXPECT_THAT(message, ::testing::HasSubstr("telquar8.dll"));
  EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("%")));
  EXPECT_EQ(entries[1].id, kLibraryDamagedEvent);  // a file is there: not the ID of a missing one
}

// Each cause of a failed start and the run's errors, each with its event ID, in the order written. The
// texts are the same whatever the cause: only the IDs tell a missing library from a damaged one.
struct CauseCase {
  const char* name;
  const char* folder;  // below the build, with nolvet.exe and a stand-in library; "" for none at all
  int exitCode;
  std::vector<std::pair<int, uint32_t>> entries;  // type and event ID
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

struct Causes : ::testing::TestWithParam<CauseCase> {};

TEST_P(Causes, EachKindOfEntryHasItsOwnEventId) {
  const CauseCase& cause = GetParam();
  const Outcome outcome =
      cause.folder[0] == '\0' ? RunWithoutTheLibrary() : RunUnderWine(kBuild / cause.folder, kEventChannels);
  EXPECT_TRUE(ExitedWith(outcome, cause.exitCode));
  std::vector<std::pair<int, uint32_t>> seen;
  for (const Entry& entry : EventLogEntries(outcome.err)) {
    seen.emplace_back(entry.type, entry.id);
    EXPECT_EQ(entry.category, 0);  // each entry is its text alone: no category, one string, no raw data
    EXPECT_EQ(entry.strings, 1);
    EXPECT_EQ(entry.dataSize, 0u);
  }
  EXPECT_EQ(seen, cause.entries) << outcome.err;
}

// The log takes every entry under Wine: none goes to standard error as well.
TEST_P(Causes, AnEntryTheLogTakesIsNotAlsoWrittenToStandardError) {
  const CauseCase& cause = GetParam();
  const Outcome outcome =
      cause.folder[0] == '\0' ? RunWithoutTheLibrary("-all") : RunUnderWine(kBuild / cause.folder);
  EXPECT_TRUE(ExitedWith(outcome, cause.exitCode));
  EXPECT_EQ(outcome.err, "");
}

// An event log that refuses the entries, at registering the source or at each report: each entry goes to
// standard error instead, as one line (its line ends written out), once and in order, the log's own failure
// not reported on top, and the run ends as it would with the log.
struct RefusedEntries {
  const char* name;
  const char* refused;  // what the stand-in log refuses: "register" the source, or each "report"
  const char* folder;   // the library too old (log-refuses), or none (log-refuses-alone)
  const char* start;    // of standard error
  const char* end;      // of standard error
  long lines;
};

void PrintTo(const RefusedEntries& c, std::ostream* out) { *out << c.name; }

class RefusedEventLog : public ::testing::TestWithParam<RefusedEntries> {};

TEST_P(RefusedEventLog, EachEntryGoesToStandardErrorOnce) {
  const RefusedEntries& c = GetParam();
  std::vector<std::string> environment = WineEnvironment();
  environment.push_back(std::string("NOLVET_TEST_LOG_REFUSES=") + c.refused);
  const Outcome outcome = RunProcess({NOLVET_WINE, "nolvet.exe"}, environment, kBuild / c.folder);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(outcome.err, StartsWith(c.start));
  EXPECT_THAT(outcome.err, EndsWith(c.end));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), c.lines) << outcome.err;
}

constexpr const char* kTooOld = "nolvet: Wrong DLL version for this test program version v1.18 found\\r\\n";
constexpr const char* kMissing = "nolvet: Error 48 - Error in loading DLL telquar8.dll: ";
constexpr const char* kNotInstalled =
    ") in IsDLLInstalled()\nnolvet: \\r\\nDLL TELQUAR8.DLL is not installed or in the PATH\n";

INSTANTIATE_TEST_SUITE_P(
    WindowsProgram, RefusedEventLog,
    ::testing::Values(
        RefusedEntries{"TooOldSourceRefused", "register", "log-refuses", kTooOld, "\n", 1},
        RefusedEntries{"TooOldReportFails", "report", "log-refuses", kTooOld, "\n", 1},
        RefusedEntries{"MissingSourceRefused", "register", "log-refuses-alone", kMissing, kNotInstalled, 2},
        RefusedEntries{"MissingReportFails", "report", "log-refuses-alone", kMissing, kNotInstalled, 2}),
    nolvet::testing::NamedByRow());

// A log that refuses the first entry, at registering the source or at the report, while standard error
// fails as well (a pipe without a reader, or, as a CGI host may hand it, a no-wait pipe that is full and
// takes nothing): the log's own failure is raised with the system's message, each insert filled with the
// program's name, and the handler's entry for it, which the log then takes, carries that message. The
// stand-in log writes each entry it takes to standard output (the library is too old: the page is empty).
struct RefusedOnce {
  const char* name;
  const char* refused;  // "register-once" or "report-once"
  const char* error;    // what the refusal leaves, its number; empty: the stand-in's own
  bool fullPipe;        // standard error the CGI host's full no-wait pipe, else a pipe without a reader
  const char* logged;   // standard output
};

void PrintTo(const RefusedOnce& c, std::ostream* out) { *out << c.name; }

class LogAndStandardErrorFail : public ::testing::TestWithParam<RefusedOnce> {};

TEST_P(LogAndStandardErrorFail, TheLogsFailureIsRaisedWithTheSystemsMessage) {
  const RefusedOnce& c = GetParam();
  nolvet::testing::Launch launch;
  launch.argv = {NOLVET_WINE, "nolvet.exe"};
  if (c.fullPipe) launch.argv = {NOLVET_WINE, (kBuild / "cgi-host.exe").string(), "nolvet.exe", "full-error"};
  launch.environment = WineEnvironment();
  launch.environment.push_back(std::string("NOLVET_TEST_LOG_REFUSES=") + c.refused);
  if (c.error[0] != '\0') launch.environment.push_back(std::string("NOLVET_TEST_LOG_ERROR=") + c.error);
  launch.folder = (kBuild / "log-refuses").string();
  launch.out = nolvet::testing::Output::kSpooled;
  launch.err = c.fullPipe ? nolvet::testing::Output::kSpooled : nolvet::testing::Output::kGoneReader;
  const Outcome outcome = nolvet::testing::RunAndWait(launch);
  if (c.fullPipe)
    EXPECT_THAT(outcome.err, EndsWith(" error-bytes=0 exit=1\n"));
  else
    EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsProgram, LogAndStandardErrorFail,
    ::testing::Values(RefusedOnce{"SourceRefused", "register-once", "", false,
                                  "logged: \r\nError:5 (Access denied.) at line 0\n"},
                      // ERROR_BAD_EXE_FORMAT: a message with an insert.
                      RefusedOnce{"ReportFails", "report-once", "193", false,
                                  "logged: \r\nError:5 (Bad EXE format for nolvet.) at line 0\n"},
                      RefusedOnce{"ReportFailsStandardErrorFull", "report-once", "", true,
                                  "logged: \r\nError:5 (Event log file full.) at line 0\n"}),
    nolvet::testing::NamedByRow());

constexpr int kError = 0x0001;        // EVENTLOG_ERROR_TYPE
constexpr int kInformation = 0x0004;  // EVENTLOG_INFORMATION_TYPE

INSTANTIATE_TEST_SUITE_P(
    StartAndRun, Causes,
    ::testing::Values(
        CauseCase{"LibraryMissing", "", 1, {{kError, kProbeErrorEvent}, {kError, kLibraryMissingEvent}}},
        CauseCase{"LibraryWithoutLibVersion",
                  "without-version",
                  1,
                  {{kError, kProbeErrorEvent}, {kError, kFunctionMissingEvent}}},
        CauseCase{"LibraryTooOld", "old", 1, {{kError, kLibraryTooOldEvent}}},
        CauseCase{"ConsoleUnavailable", "no-console", 1, {{kError, kConsoleUnavailableEvent}}},
        CauseCase{"ErrorOfTheRun", "without-date", 0, {{kInformation, kRunErrorEvent}}}),
    [](const ::testing::TestParamInfo<CauseCase>& info) { return std::string(info.param.name); });

// A relative PATH entry names a folder below the current one: it must not bring the current folder's
// library back into the search, whichever way it is written.
TEST(WindowsProgram, ARelativePathEntryLoadsNoLibraryFromTheCurrentFolder) {
  const TemporaryFolder program;
  const TemporaryFolder current;
  fs::copy_file(kBuild / "nolvet.exe", program.path / "nolvet.exe");
  fs::copy_file(kBuild / "telquar8.dll", current.path / "telquar8.dll");
  fs::create_directory(current.path / "lib");
  fs::copy_file(kBuild / "telquar8.dll", current.path / "lib" / "telquar8.dll");
  for (const char* entry : {".", "lib", ".\\lib", "\"lib\"", "Z:lib"}) {
    SCOPED_TRACE(entry);
    const Outcome outcome = RunProcess(
        {NOLVET_WINE, (program.path / "nolvet.exe").string()},
        {std::string("WINEPREFIX=") + NOLVET_WINEPREFIX, "WINEDEBUG=-all", std::string("WINEPATH=") + entry},
        current.path);
    EXPECT_TRUE(ExitedWith(outcome, 1));
    EXPECT_EQ(outcome.out, "");
  }
}

// As a CGI host on Windows runs it: CreateProcess with its standard handles on pipes.
// What nolvet.exe shows when Wine gives it a pseudo-terminal for its standard streams, as a console
// window would: Wine then gives the process a console of its own.
std::string ShownOnATerminal() {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  for (const std::string& variable : WineEnvironment()) environment.push_back(variable);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string wine = NOLVET_WINE;
  const std::string folder = kBuild.string();
  int terminal = -1;
  winsize wide{};
  wide.ws_row = 50;
  wide.ws_col = 4000;  // no line of the page is wrapped
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &wide);
  if (child == 0) {
    char* const argv[] = {const_cast<char*>(wine.c_str()), const_cast<char*>("nolvet.exe"), nullptr};
    if (chdir(folder.c_str()) == 0) execve(wine.c_str(), argv, envp.data());
    _exit(127);
  }
  if (child < 0) return "forkpty failed";
  std::string shown;
  char chunk[4096];
  for (;;) {  // until the terminal's other side is closed; a silent minute ends the wait all the same
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) break;
    const ssize_t count = read(terminal, chunk, sizeof chunk);
    if (count <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(count));
  }
  close(terminal);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return shown;
}

// On a console InNativeConsole gives true, and the page carries the one note of a console program.
TEST(WindowsProgram, OnAConsoleTheRunModeIsNative) {
  const std::string shown = ShownOnATerminal();
  EXPECT_THAT(shown, ::testing::HasSubstr("has been successfully converted using LINK.EXE")) << shown;
  EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("HTTP server CGI process"))) << shown;
}

// A date longer than the line's room on the stack: the line moves to the heap and is written whole (the
// stand-in library writes what it is given; its date is 400 digits).
TEST(WindowsProgram, ALineLongerThanItsRoomIsWrittenWhole) {
  const Outcome outcome = RunUnderWine(kBuild / "long-date");
  EXPECT_TRUE(ExitedWith(outcome, 0));
  std::string date;
  while (date.size() < 400) date += static_cast<char>('0' + date.size() % 10);
  EXPECT_THAT(outcome.out,
              ::testing::HasSubstr("\n - Running DLL version 1.34 - the date is " + date + "<br>\r\n"));
}

TEST(WindowsProgram, WritesThePageThroughAPipeInOnePiece) {
  const auto [hosted, linux] =
      AlongsideTheLinuxBuild([] { return RunUnderWine(kBuild, "-all", "cgi-host.exe", {"nolvet.exe"}); });
  ASSERT_TRUE(ExitedWith(hosted, 0)) << hosted.err;
  EXPECT_EQ(hosted.err, "reads=1 error-bytes=0 exit=0\n");
  EXPECT_EQ(Comparable(hosted.out), Comparable(linux.out));  // no line end turned into CR LF
}

// A version record as a whole: the fixed part's thirteen words (signature, structure version, file and
// product versions, flags mask and flags, OS, type, subtype, date), the strings, and their one language:
// US English in Unicode, as the string table's name and the translation both say.
void ExpectVersionRecord(const char* file, const std::vector<uint32_t>& fixed,
                         const std::map<std::string, std::string>& strings) {
  SCOPED_TRACE(file);
  const VersionNode root = ParseVersionNode(Bytes(Resource(file, "16")), 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 4 * fixed.size());
  std::vector<uint32_t> words(fixed.size());
  std::memcpy(words.data(), root.value.data(), root.value.size());
  EXPECT_EQ(words, fixed);
  EXPECT_EQ(VersionStrings(root), strings);
  std::vector<std::string> tables;
  std::vector<uint8_t> translation;
  for (const VersionNode& block : root.children) {
    for (const VersionNode& child : block.children) {
      if (block.key == "StringFileInfo") tables.push_back(child.key);
      if (block.key == "VarFileInfo" && child.key == "Translation") translation = child.value;
    }
  }
  EXPECT_EQ(tables, std::vector<std::string>{"040904B0"});
  EXPECT_THAT(translation, ElementsAre(0x09, 0x04, 0xB0, 0x04));  // 0x409, code page 1200
}

constexpr uint32_t kFixedSignature = 0xFEEF04BD, kFixedStructure = 0x00010000, kFlagsMask = 0x3F;
constexpr uint32_t kNtWindows32 = 0x00040004, kApplication = 1, kLibrary = 2;

TEST(WindowsProgram, CarriesItsVersionRecord) {
  ExpectVersionRecord(
      "nolvet.exe",
      {kFixedSignature, kFixedStructure, 0x00010000, 0, 0x00010000, 0,  // file, product 1.0.0.0
       kFlagsMask, 0, kNtWindows32, kApplication, 0, 0, 0},
      {{"CompanyName", "None"},
       {"FileDescription", "nolvet CGI program"},
       {"FileVersion", "1.0.0.0"},
       {"InternalName", "nolvet"},
       {"LegalCopyright", "Copyright (c) The nolvet developers"},
       {"OriginalFilename", "nolvet.exe"},
       {"ProductName", "nolvet"},
       {"ProductVersion", "1.0.0.0"}});
}

// The library's own version, 1.34, in the release of nolvet.
TEST(WindowsLibrary, CarriesItsVersionRecord) {
  ExpectVersionRecord(
      "telquar8.dll",
      {kFixedSignature, kFixedStructure, 0x00010022, 0, 0x00010000, 0,  // file 1.34, product 1.0.0.0
       kFlagsMask, 0, kNtWindows32, kLibrary, 0, 0, 0},
      {{"CompanyName", "None"},
       {"FileDescription", "telquar8 support library"},
       {"FileVersion", "1.34"},
       {"InternalName", "telquar8"},
       {"LegalCopyright", "Copyright (c) The nolvet developers"},
       {"OriginalFilename", "telquar8.dll"},
       {"ProductName", "nolvet"},
       {"ProductVersion", "1.0.0.0"}});
}

// The message table's IDs: a count of blocks, then for each its lowest and highest ID.
std::set<uint32_t> MessageIds(const std::string& table) {
  const auto dword = [&table](size_t at) {
    uint32_t value = 0;
    if (at + 4 <= table.size()) std::memcpy(&value, table.data() + at, 4);
    return value;
  };
  std::set<uint32_t> ids;
  for (uint32_t block = 0; block < dword(0) && block < 16; ++block) {
    for (uint32_t id = dword(4 + 12 * block); id <= dword(8 + 12 * block) && ids.size() < 16; ++id)
      ids.insert(id);
  }
  return ids;
}

TEST(WindowsProgram, CarriesAMessageTableWithOneEventForEachKindOfEntry) {
  // In US English, the one language that Event Viewer's look-up falls back to on every system.
  const Outcome listed =
      RunProcess({NOLVET_WRESTOOL, "--list", "--type=11", (kBuild / "nolvet.exe").string()});
  EXPECT_THAT(listed.out, ::testing::HasSubstr("--language=1033 "));
  EXPECT_EQ(
      MessageIds(Resource("nolvet.exe", "11")),
      (std::set<uint32_t>{kLibraryMissingEvent, kRunErrorEvent, kLibraryDamagedEvent, kFunctionMissingEvent,
                          kLibraryTooOldEvent, kConsoleUnavailableEvent, kProbeErrorEvent}));
}

// Each event renders as its entry's text alone, as it stands: no line end added, nothing dropped (the
// entries of a damaged library and of the probe, which no install test writes, among them).
TEST(WindowsProgram, RendersEachEventAsItsEntrysTextAlone) {
  const std::string text = "Error 53 - File not found\r\nin IsDLLInstalled()";
  for (const uint32_t id : {kLibraryMissingEvent, kRunErrorEvent, kLibraryDamagedEvent, kFunctionMissingEvent,
                            kLibraryTooOldEvent, kConsoleUnavailableEvent, kProbeErrorEvent}) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08x", id);
    SCOPED_TRACE(number);
    const Outcome rendered =
        RunUnderWine(kBuild, "-all", "event-viewer.exe", {"render-file", "nolvet.exe", number}, text);
    EXPECT_EQ(rendered.out, "text=" + text) << rendered.err;
  }
}

TEST(WindowsProgram, AsksForNoRightsAndNamesTheSystemsItRunsOn) {
  const std::string manifest = Resource("nolvet.exe", "24");
  EXPECT_THAT(manifest,
              ::testing::HasSubstr("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  EXPECT_THAT(manifest, ::testing::HasSubstr("processorArchitecture=\"amd64\""));
  EXPECT_THAT(manifest, ::testing::HasSubstr("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"));  // Windows 8
  EXPECT_THAT(manifest, ::testing::HasSubstr("{1f676c76-80e1-4239-95bb-83d0f6d0da78}"));  // Windows 8.1
  EXPECT_THAT(manifest, ::testing::HasSubstr("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));  // Windows 10, 11
}

// The library imports GetSystemTimePreciseAsFileTime, of Windows 8 (6.2): both headers declare that
// version, and neither binary carries debug information.
TEST(WindowsBinaries, DeclareWindows8AndAreStripped) {
  for (const char* file : {"nolvet.exe", "telquar8.dll"}) {
    SCOPED_TRACE(file);
    const Outcome headers = RunProcess({NOLVET_MINGW_OBJDUMP, "-p", "-h", (kBuild / file).string()});
    ASSERT_TRUE(ExitedWith(headers, 0)) << headers.err;
    for (const char* field : {"MajorOSystemVersion\t6\n", "MinorOSystemVersion\t2\n",
                              "MajorSubsystemVersion\t6\n", "MinorSubsystemVersion\t2\n"}) {
      EXPECT_THAT(headers.out, ::testing::HasSubstr(field));
    }
    EXPECT_THAT(headers.out, ::testing::Not(::testing::HasSubstr(".debug_")));
  }
}

// As hardened as MinGW-w64 makes them: ASLR with high entropy and DEP in the PE header, and the stack
// protector's handler (libssp, linked in whole) inside, with no DLL but the system's own.
TEST(WindowsBinaries, AreHardenedAndNeedOnlySystemDlls) {
  for (const char* file : {"nolvet.exe", "telquar8.dll"}) {
    SCOPED_TRACE(file);
    const Outcome headers = RunProcess({NOLVET_MINGW_OBJDUMP, "-p", (kBuild / file).string()});
    ASSERT_TRUE(ExitedWith(headers, 0)) << headers.err;
    for (const char* flag : {"\tHIGH_ENTROPY_VA\n", "\tDYNAMIC_BASE\n", "\tNX_COMPAT\n"})
      EXPECT_THAT(headers.out, ::testing::HasSubstr(flag));
    static const std::regex imported("DLL Name: (\\S+)");
    std::set<std::string> dlls;
    for (std::sregex_iterator it(headers.out.begin(), headers.out.end(), imported), end; it != end; ++it)
      dlls.insert((*it)[1].str());
    for (const std::string& dll : dlls) {
      EXPECT_THAT(
          (std::set<std::string>{"ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll", "OLEAUT32.dll", "bcrypt.dll"}),
          ::testing::Contains(dll));
    }
    std::ifstream binary(kBuild / file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(binary)), std::istreambuf_iterator<char>());
    EXPECT_THAT(bytes, ::testing::HasSubstr("stack smashing detected"));
  }
}

TEST(WindowsProgram, CarriesOneIconInThreeSizes) {
  char iconName[] = "/tmp/nolvet-win-icon-XXXXXX";
  close(mkstemp(iconName));
  const Outcome extracted =
      RunProcess({NOLVET_WRESTOOL, "--extract", "--type=14", "--output=" + std::string(iconName),
                  (kBuild / "nolvet.exe").string()});
  const Outcome listed = RunProcess({NOLVET_ICOTOOL, "--list", iconName});
  unlink(iconName);
  ASSERT_TRUE(ExitedWith(extracted, 0)) << extracted.err;
  std::set<std::string> sizes;
  static const std::regex size("--width=([0-9]+) --height=([0-9]+)");
  for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), size), end; it != end; ++it)
    sizes.insert((*it)[1].str() + "x" + (*it)[2].str());
  EXPECT_EQ(sizes, (std::set<std::string>{"16x16", "32x32", "48x48"}));
}

// The calls to the system that the relay trace shows. The process is prepared before anything else:
// no dialog for a failing load or a crash.
TEST(WindowsProgram, SetsItsErrorModeFirst) {
  const std::vector<Call> calls = RelayCalls(RunUnderWine(kBuild, kRelayChannels).err);
  EXPECT_THAT(CallsOf(calls, "KERNEL32.SetErrorMode"), ElementsAre("00008003"));  // the three SEM_ flags
}

// Each function's declared name is loaded under its own name, once: the loader adds ".dll" to "telquar8".
TEST(WindowsProgram, LoadsEachDeclaredLibraryNameOnce) {
  const Outcome outcome = RunUnderWine(kBuild, kRelayChannels);
  EXPECT_TRUE(ExitedWith(outcome, 0));
  std::vector<std::string> names;
  static const std::regex name("^[0-9a-f]+ \"(.*)\"$");
  for (const std::string& arguments : CallsOf(RelayCalls(outcome.err), "KERNEL32.LoadLibraryA")) {
    std::smatch match;
    if (std::regex_match(arguments, match, name) && match[1].str().rfind("telquar8", 0) == 0)
      names.push_back(match[1]);
  }
  EXPECT_THAT(names, ElementsAre("telquar8.dll", "telquar8"));
}

// Every text the library hands over is released once, and every system message the program asks for.
TEST(WindowsProgram, ReleasesEveryBlockTheSystemHandsIt) {
  const Outcome page = RunUnderWine(kBuild, kRelayChannels);
  EXPECT_TRUE(ExitedWith(page, 0));
  std::set<std::string> live;
  size_t texts = 0;
  for (const Call& call : RelayCalls(page.err)) {
    if (call.returned && call.function == "oleaut32.SysAllocStringByteLen") {
      EXPECT_TRUE(live.insert(call.value).second) << call.value;
      ++texts;
    } else if (!call.returned && call.function == "oleaut32.SysFreeString") {
      live.erase(call.arguments.substr(0, call.arguments.find(' ')));
    }
  }
  EXPECT_GT(texts, 0u);
  EXPECT_THAT(live, ::testing::IsEmpty()) << "texts never released";

  // Without the library each failed load asks for the loader's message, which the program frees after.
  const Outcome failed = RunWithoutTheLibrary(kRelayChannels);
  EXPECT_TRUE(ExitedWith(failed, 1));
  size_t asked = 0;
  size_t unfreed = 0;
  for (const Call& call : RelayCalls(failed.err)) {
    if (call.returned) continue;
    if (call.function == "KERNEL32.FormatMessageA") {
      ++asked;
      ++unfreed;
    } else if (call.function == "KERNEL32.LocalFree" && unfreed > 0) {
      --unfreed;
    }
  }
  EXPECT_GT(asked, 0u);
  EXPECT_EQ(unfreed, 0u);
}

// The loader's message is the system's own, in the user's language (0: any other may be missing on the
// system), allocated for the program and with its inserts left for the program to fill.
TEST(WindowsProgram, AsksForTheLoadersMessageInTheUsersLanguage) {
  const std::vector<std::string> asked =
      CallsOf(RelayCalls(RunWithoutTheLibrary(kRelayChannels).err), "KERNEL32.FormatMessageA");
  ASSERT_FALSE(asked.empty());
  static const std::regex arguments(
      "^00001300,00000000,[0-9a-f]+,00000000,.*");  // flags, source, code, language
  for (const std::string& call : asked) EXPECT_TRUE(std::regex_match(call, arguments)) << call;
}

// A failed start ends the process at once with ExitProcess(1): the C runtime's exit, which would flush
// and run its handlers, is never called.
TEST(WindowsProgram, AFailedStartEndsTheProcessAtOnce) {
  const Outcome outcome = RunWithoutTheLibrary(kRelayChannels);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  const std::vector<Call> calls = RelayCalls(outcome.err);
  EXPECT_THAT(CallsOf(calls, "KERNEL32.ExitProcess"), ElementsAre("00000001"));
  EXPECT_THAT(CallsOf(calls, "msvcrt.exit"), ::testing::IsEmpty());
}

}  // namespace
