// EndToEndTests.cpp: the real executable with the real library (or a test library), run as a process as a
// web server runs it (tests/support/RealProgram.h): the page, the start-up gates, the texts at the binding's
// edges, missing exports, damaged library files, a file size limit, long folders, the system services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/CallNames.h"
#include "tests/support/LogEntries.h"
#include "tests/support/Process.h"
#include "tests/support/RealProgram.h"
#include "tests/support/TestNames.h"

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names
namespace fs = std::filesystem;
using namespace nolvet::testing;  // the expected entries and the runner
using namespace nolvet::testing::program;
using nolvet::testing::program::Outcome;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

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
  // The loader's message names the file loaded, not the descriptor it was loaded through.
  const std::string loaderMessage = std::string(NOLVET_PARTIAL_LIBRARIES_DIR) + "/without-" + function +
                                    "/libtelquar8.so: undefined symbol: " + function;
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

// Where the real library's loaded segments end in its file: a copy cut one byte before holds every header.
std::uintmax_t LoadedEnd() {
  std::ifstream elf(NOLVET_LIBRARY, std::ios::binary);
  ElfW(Ehdr) header{};
  elf.read(reinterpret_cast<char*>(&header), sizeof header);
  std::uintmax_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    elf.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
    elf.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uintmax_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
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
        DamagedFile{"CutInItsLoadedDataWithoutSectionHeadersBesideIt", true,
                    [](const fs::path& file) { CutCopyWithoutSectionHeaders(file, LoadedEnd() - 1); },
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
