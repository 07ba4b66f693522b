// Wine.h: running the Windows build under Wine from the tests: processes and their outputs, the event-log
// entries that Wine's trace shows, the registry and drive of the tests' prefix, and the version records
// of the binaries.
#pragma once

#include <gtest/gtest.h>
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
#include <utility>
#include <vector>

#include "tests/support/MaskedPage.h"
#include "tests/support/Process.h"
#include "tests/support/TemporaryFolder.h"

namespace nolvet::wine {

namespace fs = std::filesystem;

using nolvet::testing::Child;
using nolvet::testing::ExitedWith;
using nolvet::testing::Outcome;

// Now and then Wine fails before the program starts: the address its loader needs for the shared user data
// is taken (the kernel's random layout put something there), the loader says so on its err channel and the
// process ends with exit code 1. Such a run says nothing of the program, so it is made again.
inline const std::string kWineDidNotStart = "wine: failed to map the shared user data";
constexpr int kWineStarts = 3;

// Runs argv with the given extra environment, `input` on standard input, and both outputs read whole once
// it has ended (spooled: a Wine process leaves the server and the programs it starts behind, which would
// hold a pipe open). A run under Wine shows the loader's errors, which the tests' channels otherwise hide,
// so that a start that failed is made again.
inline Outcome RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {},
                          const fs::path& folder = fs::current_path(), const std::string& input = {}) {
  nolvet::testing::Launch launch;
  launch.argv = argv;
  launch.environment = environment;
  launch.folder = folder.string();
  launch.in = nolvet::testing::Input::kText;
  launch.input = input;
  launch.out = nolvet::testing::Output::kSpooled;
  launch.err = nolvet::testing::Output::kSpooled;
  const bool underWine = !argv.empty() && argv.front() == NOLVET_WINE;
  if (underWine) {
    for (std::string& variable : launch.environment)
      if (variable.rfind("WINEDEBUG=", 0) == 0) variable += ",err+virtual";
  }
  Outcome outcome;
  for (int start = 0; start < kWineStarts; ++start) {
    outcome = nolvet::testing::RunAndWait(launch);
    if (!underWine || outcome.err.find(kWineDidNotStart) == std::string::npos) break;
  }
  return outcome;
}

inline const std::string kEventChannels = "-all,+eventlog,+advapi";

// The environment of a Wine process in the tests' prefix; `display` for one that opens windows.
inline std::vector<std::string> WineEnvironment(const std::string& debugChannels = "-all",
                                                const std::string& display = {}) {
  std::vector<std::string> environment = {std::string("WINEPREFIX=") + NOLVET_WINEPREFIX,
                                          "WINEDEBUG=" + debugChannels};
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  return environment;
}

// Runs `program` (nolvet.exe in `folder` by default: a Unix or a Windows path) under Wine from `folder`.
inline Outcome RunUnderWine(const fs::path& folder, const std::string& debugChannels = "-all",
                            const std::string& program = "nolvet.exe",
                            const std::vector<std::string>& arguments = {}, const std::string& input = {}) {
  std::vector<std::string> argv = {NOLVET_WINE, program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, WineEnvironment(debugChannels), folder, input);
}

// A process that runs beside the test: standard input and output on pipes the test holds (Child::ReadLine),
// ended by Finish (or by its destructor), which closes its input and waits for it.
struct Background : Child {
  explicit Background(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {})
      : Child(Beside(argv, environment)) {}

 private:
  static nolvet::testing::Launch Beside(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& environment) {
    nolvet::testing::Launch launch;
    launch.argv = argv;
    launch.environment = environment;
    launch.in = nolvet::testing::Input::kHeld;
    launch.out = nolvet::testing::Output::kHeld;
    launch.err = nolvet::testing::Output::kInherited;
    return launch;
  }
};

// A folder of its own below /tmp, removed with everything in it when the test ends.
struct TemporaryFolder : nolvet::testing::TemporaryFolder {
  TemporaryFolder() : nolvet::testing::TemporaryFolder("win") {}
};

// The page with what differs between runs blanked: the letters' colours. The date and the library's
// version stay: both builds read the same clock in the same zone, and are built from the same tree.
inline std::string Comparable(const std::string& page) {
  return nolvet::testing::MaskedPage(page, nolvet::testing::Masked::kColours);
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

// The event IDs of the message table in nolvet.exe, one for each kind of entry: the run's errors are
// informational (0x4...), every other kind an error (0xC...).
constexpr uint32_t kLibraryMissingEvent = 0xC0000001;
constexpr uint32_t kRunErrorEvent = 0x40000002;
constexpr uint32_t kLibraryDamagedEvent = 0xC0000003;
constexpr uint32_t kFunctionMissingEvent = 0xC0000004;
constexpr uint32_t kLibraryTooOldEvent = 0xC0000005;
constexpr uint32_t kConsoleUnavailableEvent = 0xC0000006;
constexpr uint32_t kProbeErrorEvent = 0xC0000007;

struct Entry {
  std::string level;   // "err" for the error type, "trace" for information
  std::string source;  // as the program registered it
  int type = -1;       // the type passed to ReportEvent
  uint32_t id = 0;     // the event ID passed to ReportEvent
  std::string text;
  int category = -1;        // the category, the number of strings and the size of the raw data passed
  int strings = -1;         // to ReportEvent
  uint32_t dataSize = ~0u;  //
};

// A text as Wine's traces write it, with C escapes.
inline std::string Unescaped(const std::string& escaped) {
  std::string plain;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 == escaped.size()) {
      plain += escaped[i];
      continue;
    }
    const char next = escaped[++i];
    plain += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return plain;
}

// Wine writes the source at `RegisterEventSourceW (L"",L"nolvet")`, then for each entry its type,
// category, ID, user, number of strings and size of raw data at
// `ReportEventW (handle,0x0001,0x0000,0xc0000001,0000000000000000,0x0001,0x00000000,...)` and its text at
// `0024:err:eventlog:ReportEventW L"..."`, with C escapes.
inline std::vector<Entry> EventLogEntries(const std::string& trace) {
  static const std::regex line("^[0-9a-f]+:(err|warn|trace):eventlog:ReportEventW L\"(.*)\"$");
  static const std::regex registered(":RegisterEventSourceW \\(L\"[^\"]*\",L\"([^\"]*)\"\\)");
  static const std::regex reported(
      ":ReportEventW "
      "\\([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x([0-9a-f]{4}),0x([0-9a-f]{8}),[0-9A-Fa-f]+,0x([0-9a-f]{4}),"
      "0x([0-9a-f]{8}),");
  std::vector<Entry> entries;
  std::string source;
  Entry reportedEntry;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_search(text, match, registered)) source = match[1];
    if (std::regex_search(text, match, reported)) {
      reportedEntry.type = std::stoi(match[1], nullptr, 16);
      reportedEntry.category = std::stoi(match[2], nullptr, 16);
      reportedEntry.id = static_cast<uint32_t>(std::stoul(match[3], nullptr, 16));
      reportedEntry.strings = std::stoi(match[4], nullptr, 16);
      reportedEntry.dataSize = static_cast<uint32_t>(std::stoul(match[5], nullptr, 16));
    }
    if (!std::regex_match(text, match, line)) continue;
    Entry entry = reportedEntry;
    entry.level = match[1];
    entry.source = source;
    entry.text = Unescaped(match[2]);
    entries.push_back(entry);
    reportedEntry = Entry();
  }
  return entries;
}

// The calls from one module into another that Wine's relay trace shows, each at
// `0140:Call KERNEL32.SetErrorMode(00008003) ret=140003501` and its return at
// `0140:Ret  KERNEL32.SetErrorMode() retval=00000000 ret=140003501`. Numbers are written in hex as the
// register held them; strings as `14000a876 L"PATH"` or `14000a026 "telquar8.dll"`, with C escapes.
inline const std::string kRelayChannels = "-all,+relay";

struct Call {
  std::string function;   // the module and the function: "KERNEL32.SetErrorMode"
  std::string arguments;  // as written, for a call
  bool returned = false;  // a return, with its value in `value`
  std::string value;
};

inline std::vector<Call> RelayCalls(const std::string& trace) {
  static const std::regex call(R"(^[0-9a-f]+:Call ([A-Za-z0-9_]+\.[A-Za-z0-9_]+)\((.*)\) ret=[0-9a-f]+$)");
  static const std::regex returned(
      R"(^[0-9a-f]+:Ret  ([A-Za-z0-9_]+\.[A-Za-z0-9_]+)\(\) retval=([0-9a-f]+) ret=[0-9a-f]+$)");
  std::vector<Call> calls;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    if (text.find(":Call ") == std::string::npos && text.find(":Ret  ") == std::string::npos) continue;
    std::smatch match;
    if (std::regex_match(text, match, call)) {
      calls.push_back({match[1], match[2], false, {}});
    } else if (std::regex_match(text, match, returned)) {
      calls.push_back({match[1], {}, true, match[2]});
    }
  }
  return calls;
}

// The arguments of each call of `function`, in order.
inline std::vector<std::string> CallsOf(const std::vector<Call>& calls, const std::string& function) {
  std::vector<std::string> arguments;
  for (const Call& call : calls) {
    if (!call.returned && call.function == function) arguments.push_back(call.arguments);
  }
  return arguments;
}

inline const fs::path kBuild = NOLVET_WINDOWS_BUILD;

// The run of a nolvet.exe alone in its folder: no library beside it, none on the PATH.
inline Outcome RunWithoutTheLibrary(const std::string& debugChannels = kEventChannels) {
  const TemporaryFolder folder;
  fs::copy_file(kBuild / "nolvet.exe", folder.path / "nolvet.exe");
  return RunUnderWine(folder.path, debugChannels);
}

// A listing of the registry by event-viewer.exe (keys, values).
inline Outcome RegistryListing(const std::vector<std::string>& arguments) {
  Outcome listed = RunUnderWine(kBuild, "-all", "event-viewer.exe", arguments);
  EXPECT_TRUE(ExitedWith(listed, 0)) << listed.err;
  return listed;
}

// Every key below HKLM\Software, the Add/Remove Programs list and the Application log's sources.
inline std::set<std::string> InstallKeys() {
  const Outcome listed = RegistryListing({"keys"});
  std::set<std::string> keys;
  std::istringstream lines(listed.out);
  for (std::string key; std::getline(lines, key);) keys.insert(key);
  return keys;
}

// Every file and folder of the prefix's drive C, less Windows' own folder and the temporary folders. A walk
// that meets a file or folder gone since it was listed (a process of the last install or uninstall may still
// be removing its own) is made again: a walk that ends with an error lists nothing it could be compared by.
inline std::set<std::string> DriveFiles() {
  const fs::path drive = fs::path(NOLVET_WINEPREFIX) / "drive_c";
  std::set<std::string> files;
  std::error_code error;
  for (int walk = 0; walk < 100; ++walk) {
    files.clear();
    error.clear();
    for (auto it = fs::recursive_directory_iterator(drive, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if ((it.depth() == 0 && name == "windows") || name == "Temp" || name == "temp") {
        it.disable_recursion_pending();
        continue;
      }
      files.insert(fs::relative(it->path(), drive).string());
    }
    if (!error) break;
  }
  EXPECT_FALSE(error) << "the drive could not be walked: " << error.message();
  return files;
}

// The way Event Viewer shows an entry: through the source's registered message file.
inline std::string Rendered(const Entry& entry) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", entry.id);
  const Outcome rendered =
      RunUnderWine(kBuild, "-all", "event-viewer.exe", {"render", entry.source, id}, entry.text);
  return rendered.out;
}

// One node of a version resource: its key, its value as text (for string values) and its children.
struct VersionNode {
  std::string key;
  std::string text;
  std::vector<uint8_t> value;
  std::vector<VersionNode> children;
};

inline uint16_t Word(const std::vector<uint8_t>& data, size_t at) {
  return at + 1 < data.size() ? static_cast<uint16_t>(data[at] | data[at + 1] << 8) : 0;
}

inline std::string Utf16Text(const std::vector<uint8_t>& data, size_t& at, size_t end) {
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

inline size_t Aligned(size_t at) { return (at + 3) & ~size_t{3}; }

inline VersionNode ParseVersionNode(const std::vector<uint8_t>& data, size_t at) {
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

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A resource of `file`, a path relative to the build or a full one.
inline std::string Resource(const fs::path& file, const std::string& type) {
  const Outcome extracted =
      RunProcess({NOLVET_WRESTOOL, "--extract", "--raw", "--type=" + type, (kBuild / file).string()});
  EXPECT_TRUE(ExitedWith(extracted, 0)) << extracted.err;
  return extracted.out;
}

// The string values of a version record.
inline std::map<std::string, std::string> VersionStrings(const VersionNode& root) {
  std::map<std::string, std::string> strings;
  for (const VersionNode& block : root.children) {
    if (block.key != "StringFileInfo") continue;
    for (const VersionNode& table : block.children)
      for (const VersionNode& value : table.children) strings[value.key] = value.text;
  }
  return strings;
}

}  // namespace nolvet::wine
