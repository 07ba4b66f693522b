// WindowsTests.cpp: the Windows build (nolvet.exe and telquar8.dll) run under Wine as a web server would
// run it, its installer and uninstaller, and its resources read back from the binaries. Wine's advapi and
// eventlog channels show each event-log entry: its source, type, event ID and text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs argv with the given extra environment, `input` on standard input, and both outputs read whole
// (through files, so neither pipe can fill while the other is waited on).
Outcome RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                   const fs::path& folder = fs::current_path(), const std::string& input = {}) {
  char inName[] = "/tmp/nolvet-win-in-XXXXXX";
  char outName[] = "/tmp/nolvet-win-out-XXXXXX";
  char errName[] = "/tmp/nolvet-win-err-XXXXXX";
  const int in = mkstemp(inName);
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    lseek(in, 0, SEEK_SET);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Outcome outcome;
  waitpid(child, &outcome.status, 0);
  close(in);
  unlink(inName);
  close(out);
  close(err);
  const auto slurp = [](const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(name);
    return text;
  };
  outcome.out = slurp(outName);
  outcome.err = slurp(errName);
  return outcome;
}

const std::string kEventChannels = "-all,+eventlog,+advapi";

// Runs `program` (nolvet.exe in `folder` by default: a Unix or a Windows path) under Wine from `folder`.
Outcome RunUnderWine(const fs::path& folder, const std::string& debugChannels = "-all",
                     const std::string& program = "nolvet.exe",
                     const std::vector<std::string>& arguments = {}, const std::string& input = {}) {
  std::vector<std::string> argv = {NOLVET_WINE, program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, {std::string("WINEPREFIX=") + NOLVET_WINEPREFIX, "WINEDEBUG=" + debugChannels},
                    folder, input);
}

// A folder of its own below /tmp, removed with everything in it when the test ends.
struct TemporaryFolder {
  fs::path path;
  TemporaryFolder() {
    char name[] = "/tmp/nolvet-win-XXXXXX";
    path = mkdtemp(name);
  }
  ~TemporaryFolder() { fs::remove_all(path); }
};

bool ExitedWith(const Outcome& outcome, int code) {
  return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

// The page with what differs between runs blanked: the letters' colours. The date and the library's
// version stay: both builds read the same clock in the same zone, and are built from the same tree.
std::string Comparable(const std::string& page) {
  static const std::regex colour("<font color=\"#[0-9A-F]{6}\">");
  return std::regex_replace(page, colour, "<font color=\"#RRGGBB\">");
}

// Runs the Windows side and then the Linux program, again once when their pages differ, as they do when a
// day ends between the two runs.
template <typename WindowsRun>
std::pair<Outcome, Outcome> AlongsideTheLinuxBuild(WindowsRun windowsRun) {
  std::pair<Outcome, Outcome> runs;
  for (int attempt = 0; attempt < 2; ++attempt) {
    runs = {windowsRun(), RunProcess({NOLVET_EXECUTABLE})};
    if (Comparable(runs.first.out) == Comparable(runs.second.out)) break;
  }
  return runs;
}

// The event IDs of the message table in nolvet.exe: severity error and informational, codes 1 and 2.
constexpr uint32_t kStartUpFailedEvent = 0xC0000001;
constexpr uint32_t kRunErrorEvent = 0x40000002;

struct Entry {
  std::string level;   // "err" for the error type, "trace" for information
  std::string source;  // as the program registered it
  int type = -1;       // the type passed to ReportEvent
  uint32_t id = 0;     // the event ID passed to ReportEvent
  std::string text;
};

// Wine writes the source at `RegisterEventSourceW (L"",L"nolvet")`, then for each entry its type and ID at
// `ReportEventW (handle,0x0001,0x0000,0xc0000001,...)` and its text at
// `0024:err:eventlog:ReportEventW L"..."`, with C escapes.
std::vector<Entry> EventLogEntries(const std::string& trace) {
  static const std::regex line("^[0-9a-f]+:(err|warn|trace):eventlog:ReportEventW L\"(.*)\"$");
  static const std::regex registered(":RegisterEventSourceW \\(L\"[^\"]*\",L\"([^\"]*)\"\\)");
  static const std::regex reported(
      ":ReportEventW \\([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},0x([0-9a-f]{8}),");
  std::vector<Entry> entries;
  std::string source;
  int type = -1;
  uint32_t id = 0;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_search(text, match, registered)) source = match[1];
    if (std::regex_search(text, match, reported)) {
      type = std::stoi(match[1], nullptr, 16);
      id = static_cast<uint32_t>(std::stoul(match[2], nullptr, 16));
    }
    if (!std::regex_match(text, match, line)) continue;
    std::string plain;
    const std::string escaped = match[2];
    for (size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] != '\\' || i + 1 == escaped.size()) {
        plain += escaped[i];
        continue;
      }
      const char next = escaped[++i];
      plain += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    entries.push_back({match[1], source, type, id, plain});
    type = -1;
    id = 0;
  }
  return entries;
}

const fs::path kBuild = NOLVET_WINDOWS_BUILD;

TEST(WindowsProgram, WritesThePageOfTheLinuxBuild) {
  const auto [windows, linux] = AlongsideTheLinuxBuild([] { return RunUnderWine(kBuild); });
  EXPECT_TRUE(ExitedWith(windows, 0));
  EXPECT_THAT(windows.out, StartsWith("Content-Type: text/html\n\n"));
  EXPECT_THAT(windows.out, EndsWith("</body></html>\n"));
  EXPECT_EQ(Comparable(windows.out), Comparable(linux.out));
  EXPECT_NE(Comparable(windows.out), windows.out);  // the letters did get colours
  EXPECT_THAT(windows.out, ::testing::HasSubstr(" - Running DLL version " NOLVET_LIBRARY_VERSION_TEXT " - "));
}

// The run of a nolvet.exe alone in its folder: no library beside it, none on the PATH.
Outcome RunWithoutTheLibrary() {
  const TemporaryFolder folder;
  fs::copy_file(kBuild / "nolvet.exe", folder.path / "nolvet.exe");
  return RunUnderWine(folder.path, kEventChannels);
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
    EXPECT_EQ(entry.id, kStartUpFailedEvent);
  }
  EXPECT_EQ(entries[0].level, "err");
  EXPECT_THAT(entries[0].text, StartsWith("Error 48 - Error in loading DLL telquar8.dll: "));
  EXPECT_THAT(entries[0].text, EndsWith(") in IsDLLInstalled()"));
  EXPECT_GT(entries[0].text.size(),
            std::strlen("Error 48 - Error in loading DLL telquar8.dll: ) in IsDLLInstalled()"))
      << "the loader's own message is missing";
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
}

// As a CGI host on Windows runs it: CreateProcess with its standard handles on pipes.
TEST(WindowsProgram, WritesThePageThroughAPipeInOnePiece) {
  const auto [hosted, linux] =
      AlongsideTheLinuxBuild([] { return RunUnderWine(kBuild, "-all", "cgi-host.exe", {"nolvet.exe"}); });
  ASSERT_TRUE(ExitedWith(hosted, 0)) << hosted.err;
  EXPECT_EQ(hosted.err, "reads=1 error-bytes=0 exit=0\n");
  EXPECT_EQ(Comparable(hosted.out), Comparable(linux.out));  // no line end turned into CR LF
}

// Every key below HKLM\Software, the Add/Remove Programs list and the Application log's sources.
std::set<std::string> InstallKeys() {
  const Outcome listed = RunUnderWine(kBuild, "-all", "event-viewer.exe", {"keys"});
  std::set<std::string> keys;
  std::istringstream lines(listed.out);
  for (std::string key; std::getline(lines, key);) keys.insert(key);
  return keys;
}

// Every file and folder of the prefix's drive C, less Windows' own folder and the temporary folders.
std::set<std::string> DriveFiles() {
  const fs::path drive = fs::path(NOLVET_WINEPREFIX) / "drive_c";
  std::set<std::string> files;
  for (auto it = fs::recursive_directory_iterator(drive); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if ((it.depth() == 0 && name == "windows") || name == "Temp" || name == "temp") {
      it.disable_recursion_pending();
      continue;
    }
    files.insert(fs::relative(it->path(), drive).string());
  }
  return files;
}

// The way Event Viewer shows an entry: through the source's registered message file.
std::string Rendered(const Entry& entry) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", entry.id);
  const Outcome rendered =
      RunUnderWine(kBuild, "-all", "event-viewer.exe", {"render", entry.source, id}, entry.text);
  return rendered.out;
}

const fs::path kInstalled = fs::path(NOLVET_WINEPREFIX) / "drive_c/Program Files/nolvet";

// Runs the installed uninstaller silently. It goes on from a copy of itself in the temporary folder, so
// this waits, 60 s at most, until the folder is gone and the keys are `keys` again (when given).
void Uninstall(const std::set<std::string>* keys = nullptr) {
  const Outcome uninstall = RunUnderWine(kBuild, "-all", R"(C:\Program Files\nolvet\Uninstall.exe)", {"/S"});
  EXPECT_TRUE(ExitedWith(uninstall, 0)) << uninstall.err;
  for (int tries = 0; tries < 120 && (fs::exists(kInstalled) || (keys != nullptr && InstallKeys() != *keys));
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

TEST(WindowsInstaller, InstallsRegistersRendersServesAndUninstallsWithoutATrace) {
  if (fs::exists(kInstalled / "Uninstall.exe")) {
    std::printf("Uninstalling what an interrupted run left in the tests' prefix\n");
    Uninstall();
  }
  const std::set<std::string> keysBefore = InstallKeys();
  const std::set<std::string> filesBefore = DriveFiles();
  ASSERT_FALSE(fs::exists(kInstalled)) << "left by an earlier run";

  const Outcome install = RunUnderWine(kBuild, "-all", NOLVET_INSTALLER, {"/S"});
  ASSERT_TRUE(ExitedWith(install, 0)) << install.err;
  std::set<std::string> files;
  for (const fs::directory_entry& file : fs::directory_iterator(kInstalled))
    files.insert(file.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"Uninstall.exe", "nolvet.exe", "telquar8.dll"}));
  std::set<std::string> added;
  for (const std::string& key : InstallKeys())
    if (keysBefore.count(key) == 0) added.insert(key);
  EXPECT_EQ(added,
            (std::set<std::string>{"HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\nolvet",
                                   "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\nolvet",
                                   "HKLM\\Software\\None"}));

  // Each event the program reports, without its library and with one that lacks a function.
  std::vector<Entry> entries = EventLogEntries(RunWithoutTheLibrary().err);
  const std::vector<Entry> runError =
      EventLogEntries(RunUnderWine(kBuild / "without-date", kEventChannels).err);
  entries.insert(entries.end(), runError.begin(), runError.end());
  ASSERT_EQ(entries.size(), 3u);
  for (const Entry& entry : entries) {
    EXPECT_EQ(Rendered(entry),
              "key=nolvet\nfile-type=REG_EXPAND_SZ\n"
              "file=C:\\Program Files\\nolvet\\nolvet.exe\ntypes=7\ntext=" +
                  entry.text);
  }

  const Outcome served = RunUnderWine(kBuild, kEventChannels, R"(C:\Program Files\nolvet\nolvet.exe)");
  EXPECT_TRUE(ExitedWith(served, 0));
  EXPECT_EQ(Comparable(served.out), Comparable(RunProcess({NOLVET_EXECUTABLE}).out));
  EXPECT_THAT(EventLogEntries(served.err), ::testing::IsEmpty());

  Uninstall(&keysBefore);
  EXPECT_EQ(InstallKeys(), keysBefore);
  EXPECT_EQ(DriveFiles(), filesBefore);
}

// One node of a version resource: its key, its value as text (for string values) and its children.
struct VersionNode {
  std::string key;
  std::string text;
  std::vector<uint8_t> value;
  std::vector<VersionNode> children;
};

uint16_t Word(const std::vector<uint8_t>& data, size_t at) {
  return at + 1 < data.size() ? static_cast<uint16_t>(data[at] | data[at + 1] << 8) : 0;
}

std::string Utf16Text(const std::vector<uint8_t>& data, size_t& at, size_t end) {
  std::string text;
  for (; at + 1 < end; at += 2) {
    const uint16_t unit = Word(data, at);
    if (unit == 0) {
      at += 2;
      break;
    }
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

size_t Aligned(size_t at) { return (at + 3) & ~size_t{3}; }

VersionNode ParseVersionNode(const std::vector<uint8_t>& data, size_t at) {
  VersionNode node;
  const size_t end = std::min(data.size(), at + Word(data, at));
  const size_t valueLength = Word(data, at + 2);
  const bool isText = Word(data, at + 4) == 1;
  size_t cursor = at + 6;
  node.key = Utf16Text(data, cursor, end);
  cursor = Aligned(cursor);
  if (valueLength > 0) {
    const size_t valueBytes = isText ? valueLength * 2 : valueLength;
    if (isText) {
      size_t textAt = cursor;
      node.text = Utf16Text(data, textAt, std::min(end, cursor + valueBytes));
    }
    node.value.assign(data.begin() + static_cast<long>(cursor),
                      data.begin() + static_cast<long>(std::min(end, cursor + valueBytes)));
    cursor = Aligned(cursor + valueBytes);
  }
  while (cursor + 6 <= end && Word(data, cursor) > 0) {
    node.children.push_back(ParseVersionNode(data, cursor));
    cursor = Aligned(cursor + Word(data, cursor));
  }
  return node;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Resource(const std::string& file, const std::string& type) {
  const Outcome extracted =
      RunProcess({NOLVET_WRESTOOL, "--extract", "--raw", "--type=" + type, (kBuild / file).string()});
  EXPECT_TRUE(ExitedWith(extracted, 0)) << extracted.err;
  return extracted.out;
}

// The string values of a version record.
std::map<std::string, std::string> VersionStrings(const VersionNode& root) {
  std::map<std::string, std::string> strings;
  for (const VersionNode& block : root.children) {
    if (block.key != "StringFileInfo") continue;
    for (const VersionNode& table : block.children)
      for (const VersionNode& value : table.children) strings[value.key] = value.text;
  }
  return strings;
}

TEST(WindowsProgram, CarriesItsVersionRecord) {
  const VersionNode root = ParseVersionNode(Bytes(Resource("nolvet.exe", "16")), 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // The fixed part: signature, structure version, then file and product versions as 1.0 and 0.0 halves.
  ASSERT_GE(root.value.size(), 24u);
  const std::vector<uint8_t> fixed(root.value.begin(), root.value.begin() + 24);
  EXPECT_THAT(fixed, ElementsAre(0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00,    //
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,    // file 1.0.0.0
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00));  // product 1.0.0.0
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "None"},    {"FileVersion", "1.0.0.0"},
      {"InternalName", "nolvet"}, {"OriginalFilename", "nolvet.exe"},
      {"ProductName", "nolvet"},  {"ProductVersion", "1.0.0.0"}};
  EXPECT_EQ(VersionStrings(root), expected);
}

TEST(WindowsLibrary, CarriesItsVersionRecord) {
  const VersionNode root = ParseVersionNode(Bytes(Resource("telquar8.dll", "16")), 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_GE(root.value.size(), 16u);
  const std::vector<uint8_t> fileVersion(root.value.begin() + 8, root.value.begin() + 16);
  EXPECT_THAT(fileVersion, ElementsAre(0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00));  // 1.34.0.0
  const std::map<std::string, std::string> strings = VersionStrings(root);
  EXPECT_EQ(strings.at("FileVersion"), "1.34");
  EXPECT_EQ(strings.at("OriginalFilename"), "telquar8.dll");
  EXPECT_EQ(strings.at("ProductVersion"), "1.0.0.0");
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

TEST(WindowsProgram, CarriesAMessageTableWithOneEventForEachType) {
  EXPECT_EQ(MessageIds(Resource("nolvet.exe", "11")),
            (std::set<uint32_t>{kStartUpFailedEvent, kRunErrorEvent}));
}

TEST(WindowsProgram, AsksForNoRightsAndNamesTheSystemsItRunsOn) {
  const std::string manifest = Resource("nolvet.exe", "24");
  EXPECT_THAT(manifest, ::testing::HasSubstr("<requestedExecutionLevel level=\"asInvoker\""));
  EXPECT_THAT(manifest, ::testing::HasSubstr("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"));  // Windows 8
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

}  // namespace
