// InstallerTests.cpp: the Windows installers under Wine, as an administrator and a deployment tool use
// them: silently and through their windows (on a virtual X display), over an install, into a custom
// folder, with a file that cannot be replaced or that nolvet did not write, upgrading and downgrading,
// beside the other installer's install, as a standard user and on too old a Windows. After each, the
// registry, the drive, the temporary folders and the renames left for the next restart are compared with what
// they were. The tests share the prefix's one install: ctest runs them one at a time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <optional>

#include "tests/windows/Wine.h"

namespace {

using namespace nolvet::wine;
using ::testing::Contains;
using ::testing::IsEmpty;

const std::string kNsis = NOLVET_INSTALLER;
const std::string kNsisHigher = "nolvet-1.0.1.0-win64.exe";
const std::string kMsi = "nolvet-1.0.0.0-x64.msi";
const std::string kMsiHigher = "nolvet-1.0.1.0-x64.msi";
const std::string kMsiRebuilt = "nolvet-1.0.0.0-x64-rebuilt.msi";
const std::string kUninstallKey = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\nolvet)";
const std::string kEventSourceKey = R"(SYSTEM\CurrentControlSet\Services\EventLog\Application\nolvet)";
const fs::path kDrive = fs::path(NOLVET_WINEPREFIX) / "drive_c";
const fs::path kInstalled = kDrive / "Program Files/nolvet";
const std::string kSessionManagerKey = R"(SYSTEM\CurrentControlSet\Control\Session Manager)";

// The values of one key as NAME=TYPE:DATA.
std::map<std::string, std::string> Values(const std::string& key) {
  std::map<std::string, std::string> values;
  std::istringstream lines(RegistryListing({"values", key}).out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '[' || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// What an install can change: the keys, the values of the Add/Remove entries and event sources, every
// file of drive C (its content) but Windows' own folder and the temporary folders, the names in the
// temporary folders, and the renames and deletions left for the next restart.
struct Snapshot {
  std::set<std::string> keys;
  std::string values;
  std::map<std::string, std::string> files;
  std::set<std::string> temporary;
  std::string pending;
  bool operator==(const Snapshot& other) const {
    return keys == other.keys && values == other.values && files == other.files &&
           temporary == other.temporary && pending == other.pending;
  }
};

void PrintTo(const Snapshot& snapshot, std::ostream* out) {
  for (const std::string& key : snapshot.keys) *out << key << "\n";
  *out << snapshot.values;
  for (const auto& [file, content] : snapshot.files) *out << file << " (" << content.size() << " bytes)\n";
  for (const std::string& file : snapshot.temporary) *out << "temporary: " << file << "\n";
  *out << "pending: " << snapshot.pending << "\n";
}

std::set<std::string> TemporaryFiles() {
  std::set<std::string> files;
  for (const fs::directory_entry& user : fs::directory_iterator(kDrive / "users")) {
    if (!fs::is_directory(user.path() / "Temp")) continue;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(user.path() / "Temp"))
      files.insert(fs::relative(file.path(), kDrive).string());
  }
  return files;
}

Snapshot Take() {
  Snapshot snapshot;
  snapshot.keys = InstallKeys();
  std::vector<std::string> arguments = {"values"};
  for (const std::string& key : snapshot.keys) {
    if (key.find("\\Uninstall\\") != std::string::npos || key.find("\\EventLog\\") != std::string::npos)
      arguments.push_back(key.substr(std::strlen("HKLM\\")));
  }
  if (arguments.size() > 1) snapshot.values = RegistryListing(arguments).out;
  for (const std::string& file : DriveFiles()) {
    const fs::path path = kDrive / file;
    if (!fs::is_regular_file(path)) {
      snapshot.files[file] = "folder";
      continue;
    }
    std::ifstream stream(path, std::ios::binary);
    snapshot.files[file] = {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }
  snapshot.temporary = TemporaryFiles();
  snapshot.pending = Values(kSessionManagerKey)["PendingFileRenameOperations"];
  return snapshot;
}

// Whether `done` holds within 15 s, asked every 100 ms.
template <typename Condition>
bool Within15Seconds(Condition done) {
  for (int tries = 0; tries < 150; ++tries) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A virtual X display for the installers' windows, ended with the test.
class VirtualDisplay {
 public:
  // Xvfb takes the lowest free display; another server taking the same one at that moment ends it, and
  // it is started again (three times at most).
  VirtualDisplay() {
    for (int tries = 0; tries < 3 && name_.empty(); ++tries) Start();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (server_) server_->Signal(SIGTERM);
  }
  [[nodiscard]] const std::string& Name() const { return name_; }

 private:
  void Start() {
    int numbers[2];
    if (pipe2(numbers, O_CLOEXEC) != 0) return;
    fcntl(numbers[1], F_SETFD, 0);  // Xvfb writes its display's number there
    nolvet::testing::Launch launch;
    launch.argv = {"Xvfb", "-displayfd", std::to_string(numbers[1]), "-nolisten", "tcp", "-screen",
                   "0",    "1024x768x24"};
    launch.in = nolvet::testing::Input::kInherited;
    launch.out = nolvet::testing::Output::kInherited;
    launch.err = nolvet::testing::Output::kInherited;
    server_.emplace(launch);
    close(numbers[1]);
    // The display's number and a line end, which Xvfb may write apart: a pipe closed before the second
    // makes it fail, and end.
    std::string number;
    char c = 0;
    while (number.size() < 16 && read(numbers[0], &c, 1) == 1 && c != '\n') number += c;
    close(numbers[0]);
    if (c == '\n' && !number.empty()) {
      name_ = ":" + number;
    } else {
      server_->Signal(SIGTERM);
      server_.reset();
    }
  }

  std::optional<Child> server_;  // ended by SIGTERM, then waited for
  std::string name_;
};

// Whether osslsigncode verifies the file's signature against the tests' throwaway certificate.
bool Verifies(const fs::path& file) {
  const Outcome verified = RunProcess(
      {NOLVET_OSSLSIGNCODE, "verify", "-CAfile", NOLVET_SIGNING_CERTIFICATE, "-in", file.string()});
  return ExitedWith(verified, 0) && verified.out.find("Signature verification: ok") != std::string::npos;
}

Outcome Nsis(const std::vector<std::string>& arguments, const std::string& installer = kNsis) {
  return RunUnderWine(kBuild, "-all", installer, arguments);
}

// Runs the entry's QuietUninstallString as a deployment tool does and waits for that one process. When it
// returns, the registry and the web folder are as before the install; the uninstaller's own file and the
// then empty `folder` are left to cmd.exe, which it starts as it ends: this waits 15 s at most for them.
Outcome UninstallEntry(const std::string& key, const fs::path& folder = kInstalled) {
  Outcome uninstalled = RunUnderWine(kBuild, "-all", "install-helper.exe", {"uninstall", key});
  EXPECT_FALSE(fs::exists(folder / "cgi-bin")) << "the web folder is left after the uninstall returned";
  Within15Seconds([&folder] { return !fs::exists(folder); });
  return uninstalled;
}

// What a wizard's run has beside its clicks: a temporary folder of its own (a Windows path: its TEMP and
// TMP), and a step taken before the button at `pauseAt` is clicked.
struct Around {
  std::string temp;
  size_t pauseAt = 0;
  std::function<void()> pause;
};

// Runs `installer` with its windows and clicks `buttons` in turn; the installer's outcome, with the text of
// each message box clicked as its output. Wine opens the windows of a prefix on the display of the process
// that first needed a desktop; both programs run in a virtual desktop of their own instead, named for this
// run, so that it opens on this test's display.
Outcome ClickThrough(const std::string& installer, const std::vector<std::string>& buttons,
                     const Around& around = {}) {
  static int runs = 0;
  const std::string desktop = "nolvet-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  const std::string explorer = R"(HKCU\Software\Wine\Explorer)";
  RunUnderWine(kBuild, "-all", "reg.exe", {"add", explorer, "/v", "Desktop", "/d", desktop, "/f"});
  RunUnderWine(kBuild, "-all", "reg.exe",
               {"add", explorer + "\\Desktops", "/v", desktop, "/d", "1024x768", "/f"});
  Outcome outcome;
  {
    const VirtualDisplay display;
    EXPECT_FALSE(display.Name().empty()) << "Xvfb did not start";
    std::vector<std::string> command = {NOLVET_WINE, (kBuild / installer).string()};
    if (!around.temp.empty()) {
      // Wine gives a program the prefix's TEMP whatever Linux's is: cmd.exe hands on its own.
      std::string program = "Z:" + (kBuild / installer).string();
      std::replace(program.begin(), program.end(), '/', '\\');
      command = {NOLVET_WINE, "cmd.exe", "/c",
                 "set TEMP=" + around.temp + "&& set TMP=" + around.temp + "&& " + program};
    }
    Background running(command, WineEnvironment("-all", display.Name()));
    const auto click = [&](auto first, auto last) {
      if (first == last) return;
      std::vector<std::string> clicker = {NOLVET_WINE, (kBuild / "install-helper.exe").string(), "click",
                                          "nolvet Setup"};
      clicker.insert(clicker.end(), first, last);
      const Outcome clicked = RunProcess(clicker, WineEnvironment("-all", display.Name()));
      EXPECT_TRUE(ExitedWith(clicked, 0)) << clicked.err << " on display " << display.Name();
      outcome.out += clicked.out;
      outcome.err += clicked.err;
    };
    const auto at = buttons.begin() + static_cast<std::ptrdiff_t>(std::min(around.pauseAt, buttons.size()));
    click(buttons.begin(), at);
    if (around.pause) around.pause();
    click(at, buttons.end());
    outcome.status = running.Finish().status;
  }
  RunUnderWine(kBuild, "-all", "reg.exe", {"delete", explorer, "/v", "Desktop", "/f"});
  RunUnderWine(kBuild, "-all", "reg.exe", {"delete", explorer + "\\Desktops", "/v", desktop, "/f"});
  return outcome;
}

// The installed folder as a path of the drive, from the Add/Remove entry.
fs::path Location() {
  std::string location = Values(kUninstallKey)["InstallLocation"];
  if (location.rfind("REG_SZ:C:\\", 0) != 0) return kInstalled;
  location = location.substr(std::strlen("REG_SZ:C:\\"));
  std::replace(location.begin(), location.end(), '\\', '/');
  return kDrive / location;
}

// The prefix says it is an older Windows ("win7", "win8") while this lives; Windows 10 again after.
class OnWindows {
 public:
  explicit OnWindows(const std::string& version) { SetTo(version); }
  OnWindows(const OnWindows&) = delete;
  OnWindows& operator=(const OnWindows&) = delete;
  ~OnWindows() { SetTo("win10"); }

 private:
  static void SetTo(const std::string& version) {
    EXPECT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "winecfg.exe", {"-v", version}), 0)) << version;
  }
};

Outcome Msiexec(const std::string& action, const std::string& package,
                const std::vector<std::string>& properties = {}) {
  std::vector<std::string> arguments = {action, package, "/qn"};
  arguments.insert(arguments.end(), properties.begin(), properties.end());
  return RunUnderWine(kBuild, "-all", "msiexec", arguments);
}

struct NsisInstaller : ::testing::Test {
  void SetUp() override {
    // What an interrupted run left behind goes first.
    if (!Values(kUninstallKey).empty()) UninstallEntry("nolvet", Location());
    Msiexec("/x", kMsi);
    for (const char* folder : {"nolvet-custom", "nolvet-foreign"}) fs::remove_all(kDrive / folder);
    before = Take();
    ASSERT_FALSE(fs::exists(kInstalled)) << "left by an earlier run";
  }
  void TearDown() override {
    if (!Values(kUninstallKey).empty()) EXPECT_TRUE(ExitedWith(UninstallEntry("nolvet", Location()), 0));
    EXPECT_EQ(Take(), before) << "the uninstall left a trace";
  }
  Snapshot before;
};

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) names.insert(file.path().filename());
  return names;
}

TEST_F(NsisInstaller, InstallsAWebFolderOfOneProgramRegistersItAndUninstallsWithoutATrace) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  EXPECT_EQ(Names(kInstalled),
            (std::set<std::string>{"Uninstall.exe", "README.Windows.md", "LICENSE.txt", "cgi-bin"}));
  EXPECT_EQ(Names(kInstalled / "cgi-bin"), (std::set<std::string>{"nolvet.exe", "telquar8.dll"}));

  std::set<std::string> added;
  for (const std::string& key : InstallKeys())
    if (before.keys.count(key) == 0) added.insert(key);
  EXPECT_EQ(added, (std::set<std::string>{"HKLM\\" + kEventSourceKey, "HKLM\\" + kUninstallKey}));
  std::map<std::string, std::string> entry = Values(kUninstallKey);
  const std::string size = entry["EstimatedSize"];
  // In KiB, as Add/Remove Programs reads it: what the installed files take, give or take their rounding.
  ASSERT_THAT(size, ::testing::MatchesRegex("REG_DWORD:[1-9][0-9]*"));
  uintmax_t bytes = 0;
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(kInstalled))
    if (file.is_regular_file()) bytes += file.file_size();
  const uintmax_t kib = std::stoull(size.substr(std::strlen("REG_DWORD:")));
  EXPECT_GE(kib, bytes / 1024);
  EXPECT_LE(kib, bytes / 1024 + 8);
  entry.erase("EstimatedSize");
  const std::string folder = "C:\\Program Files\\nolvet";
  EXPECT_EQ(entry, (std::map<std::string, std::string>{
                       {"DisplayName", "REG_SZ:nolvet"},
                       {"DisplayVersion", "REG_SZ:1.0.0.0"},
                       {"VersionMajor", "REG_DWORD:1"},
                       {"VersionMinor", "REG_DWORD:0"},
                       {"Publisher", "REG_SZ:nolvet project"},
                       {"URLInfoAbout", "REG_SZ:" NOLVET_ABOUT_URL},
                       {"DisplayIcon", "REG_SZ:" + folder + "\\cgi-bin\\nolvet.exe,0"},
                       {"InstallLocation", "REG_SZ:" + folder},
                       {"UninstallString", "REG_SZ:\"" + folder + "\\Uninstall.exe\""},
                       {"QuietUninstallString", "REG_SZ:\"" + folder + "\\Uninstall.exe\" /S _?=" + folder},
                       {"NoModify", "REG_DWORD:1"},
                       {"NoRepair", "REG_DWORD:1"}}));
  EXPECT_EQ(Values(kEventSourceKey),
            (std::map<std::string, std::string>{
                {"EventMessageFile", "REG_EXPAND_SZ:" + folder + "\\cgi-bin\\nolvet.exe"},
                {"TypesSupported", "REG_DWORD:7"}}));

  // Every kind of entry, rendered through the registered message file as Event Viewer renders it.
  std::vector<Entry> entries = EventLogEntries(RunWithoutTheLibrary().err);
  for (const char* cause : {"without-version", "old", "no-console", "without-date"}) {
    const std::vector<Entry> more = EventLogEntries(RunUnderWine(kBuild / cause, kEventChannels).err);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  std::set<uint32_t> ids;
  for (const Entry& entry : entries) {
    ids.insert(entry.id);
    EXPECT_EQ(Rendered(entry), "key=nolvet\nfile-type=REG_EXPAND_SZ\nfile=" + folder +
                                   "\\cgi-bin\\nolvet.exe\ntypes=7\ntext=" + entry.text);
  }
  EXPECT_EQ(ids.size(), 6u);  // the probe's, missing, without LibVersion, too old, no console, the run's

  const auto [served, linux] = AlongsideTheLinuxBuild(
      [&folder] { return RunUnderWine(kBuild, kEventChannels, folder + "\\cgi-bin\\nolvet.exe"); });
  EXPECT_TRUE(ExitedWith(served, 0));
  EXPECT_EQ(Comparable(served.out), Comparable(linux.out));
  EXPECT_THAT(EventLogEntries(served.err), IsEmpty());
  EXPECT_TRUE(Verifies(kInstalled / "Uninstall.exe"));

  // The uninstall that a deployment tool starts has taken the registration away when it returns.
  EXPECT_TRUE(ExitedWith(UninstallEntry("nolvet"), 0));
  EXPECT_THAT(Values(kUninstallKey), IsEmpty());
  EXPECT_THAT(Values(kEventSourceKey), IsEmpty());
  EXPECT_EQ(Take(), before);
}

// The entry's two commands as administrators' scripts run them: the quiet one as written, and the other
// with /S appended (it hands over to a copy of itself and returns at once). Either leaves everything as
// before the install: no file in the temporary folder, and of the renames left for the next restart only
// the one that was there before.
TEST_F(NsisInstaller, UninstallsAsItsEntrySaysWithoutLeavingARestartOrACopyBehind) {
  const std::vector<std::string> earlierRename = {"pend", R"(C:\nolvet-renamed-at-restart.txt)"};
  ASSERT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", earlierRename), 0));
  const Snapshot pending = Take();
  ASSERT_THAT(pending.pending, ::testing::HasSubstr("nolvet-renamed-at-restart.txt"));
  for (const std::vector<std::string>& uninstall :
       {std::vector<std::string>{"uninstall", "nolvet"},
        std::vector<std::string>{"uninstall-string", "nolvet", "/S"}}) {
    SCOPED_TRACE(uninstall[0]);
    ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
    EXPECT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", uninstall), 0));
    EXPECT_TRUE(Within15Seconds([] { return !fs::exists(kInstalled) && TemporaryFiles().empty(); }));
    EXPECT_EQ(Take(), pending);
  }
  RunUnderWine(kBuild, "-all", "reg.exe",
               {"delete", "HKLM\\" + kSessionManagerKey, "/v", "PendingFileRenameOperations", "/f"});
}

// A file of the install that another process holds open (a running nolvet.exe, its library, a document
// in an editor) cannot go at once: the quiet uninstall leaves it, and the web folder while it holds it,
// for Windows to delete at the next restart, and says a restart is needed (3010, as Windows Installer
// does). Its own file, held, is left so by the copy that the UninstallString starts, once it has tried
// again and again while the first could still be running; that copy's exit code reaches no one.
TEST_F(NsisInstaller, LeavesAHeldFileToTheNextRestartAndSaysSo) {
  const std::vector<std::string> quiet = {"uninstall", "nolvet"};
  struct Held {
    std::string file;  // below the install's folder
    std::vector<std::string> uninstall;
    std::string exitCode;
    bool retried;  // the deletion was tried more than once
  };
  for (const Held& held :
       {Held{"cgi-bin/nolvet.exe", quiet, "3010", false}, Held{"cgi-bin/telquar8.dll", quiet, "3010", false},
        Held{"README.Windows.md", quiet, "3010", false}, Held{"LICENSE.txt", quiet, "3010", false},
        Held{"Uninstall.exe", {"uninstall-string", "nolvet", "/S"}, "0", true}}) {
    SCOPED_TRACE(held.file);
    ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
    std::string file = R"(C:\Program Files\nolvet\)" + held.file;
    std::replace(file.begin(), file.end(), '/', '\\');
    Background holder({NOLVET_WINE, (kBuild / "install-helper.exe").string(), "open", file, "120"},
                      WineEnvironment());
    ASSERT_EQ(holder.ReadLine(), "held");
    // The trace of every process of the uninstall, the copy included, which outlives the one waited for.
    const TemporaryFolder traces;
    const fs::path trace = traces.path / "trace";
    std::vector<std::string> command = {"sh",           "-c",        R"(exec "$@" 2>"$0")",
                                        trace.string(), NOLVET_WINE, "install-helper.exe"};
    command.insert(command.end(), held.uninstall.begin(), held.uninstall.end());
    EXPECT_EQ(RunProcess(command, WineEnvironment("-all,+file"), kBuild).out, held.exitCode + "\r\n");

    std::string pending = "REG_MULTI_SZ:\\??\\" + file + "||";
    std::set<std::string> left = {held.file};
    const fs::path folder = fs::path(held.file).parent_path();
    if (!folder.empty()) {
      pending += "\\??\\" + file.substr(0, file.rfind('\\') + 1) + "||";
      left.insert(folder);
    }
    // What is left once the uninstaller's file (or its copy) and its folder have gone, as they go once it
    // ended.
    const auto installed = [] {
      std::set<std::string> files;
      for (const fs::directory_entry& file : fs::recursive_directory_iterator(kInstalled))
        files.insert(fs::relative(file.path(), kInstalled).string());
      return files;
    };
    EXPECT_TRUE(Within15Seconds([&] { return TemporaryFiles().empty() && installed() == left; }));
    EXPECT_EQ(installed(), left);
    EXPECT_THAT(Values(kUninstallKey), IsEmpty());
    EXPECT_EQ(Values(kSessionManagerKey)["PendingFileRenameOperations"], pending + "|");
    // Wine's file channel writes each DeleteFileW call as `0124:trace:file:DeleteFileW L"C:\\..."`.
    std::ifstream traced(trace);
    std::string escaped = file;
    for (size_t at = 0; (at = escaped.find('\\', at)) != std::string::npos; at += 2) escaped.insert(at, "\\");
    int tries = 0;
    for (std::string line; std::getline(traced, line);)
      tries += line.find(":trace:file:DeleteFileW L\"" + escaped + "\"") != std::string::npos;
    EXPECT_EQ(tries > 1, held.retried) << tries << " tries";

    EXPECT_TRUE(ExitedWith(holder.Finish(), 0));
    RunUnderWine(kBuild, "-all", "reg.exe",
                 {"delete", "HKLM\\" + kSessionManagerKey, "/v", "PendingFileRenameOperations", "/f"});
    fs::remove_all(kInstalled);
  }
}

// A file that nolvet did not write is left as it is: IIS Manager's web.config in the web folder stays, with
// the folders, and the quiet uninstall still exits 0; a README.Windows.md, or a file named cgi-bin, in the
// folder named by /D= makes the install fail, and change nothing.
TEST_F(NsisInstaller, LeavesAFileItDidNotWriteAsItIs) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const std::string settings = "<configuration/>\r\n";
  std::ofstream(kInstalled / "cgi-bin/web.config", std::ios::binary) << settings;
  EXPECT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", {"uninstall", "nolvet"}), 0))
      << "the folder that holds it is no reason to restart";
  EXPECT_TRUE(Within15Seconds([] { return !fs::exists(kInstalled / "Uninstall.exe"); }));
  EXPECT_THAT(Values(kUninstallKey), IsEmpty());
  EXPECT_EQ(Names(kInstalled), (std::set<std::string>{"cgi-bin"}));
  EXPECT_EQ(Names(kInstalled / "cgi-bin"), (std::set<std::string>{"web.config"}));
  std::ifstream kept(kInstalled / "cgi-bin/web.config", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), settings);
  fs::remove_all(kInstalled);
  EXPECT_EQ(Take(), before);

  // The file named like the web folder fails the install once the copies start.
  for (const char* name : {"README.Windows.md", "cgi-bin"}) {
    SCOPED_TRACE(name);
    fs::create_directories(kDrive / "nolvet-foreign");
    std::ofstream(kDrive / "nolvet-foreign" / name, std::ios::binary) << "someone else's\n";
    const Snapshot foreign = Take();
    EXPECT_TRUE(ExitedWith(Nsis({"/S", "/D=C:\\nolvet-foreign"}), 2));
    EXPECT_EQ(Take(), foreign);
    fs::remove_all(kDrive / "nolvet-foreign");
  }
}

// Refused before anything changes: the MSI package's install (in a folder of its own, where no file of it
// is in the way), and Windows 7.
TEST_F(NsisInstaller, RefusesTheMsiPackagesInstallAndWindows7) {
  ASSERT_TRUE(ExitedWith(Msiexec("/i", kMsi, {R"(INSTALLDIR=C:\nolvet-custom\)"}), 0));
  const Snapshot withTheMsi = Take();
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}), 2));
  EXPECT_EQ(Take(), withTheMsi);
  EXPECT_TRUE(ExitedWith(Msiexec("/x", kMsi), 0));
  const OnWindows windows7("win7");
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}), 2));
  EXPECT_EQ(Take(), before);
}

TEST_F(NsisInstaller, CancelledInTheWizardChangesNothing) {
  EXPECT_TRUE(ExitedWith(ClickThrough(kNsis, {"Cancel", "&Yes"}), 1));
  EXPECT_EQ(Take(), before);
}

TEST_F(NsisInstaller, AsksBeforeAReinstallAndACancelChangesNothing) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const Snapshot installed = Take();
  EXPECT_TRUE(ExitedWith(ClickThrough(kNsisHigher, {"Cancel"}), 1));
  EXPECT_EQ(Take(), installed);
  EXPECT_EQ(Values(kUninstallKey)["DisplayVersion"], "REG_SZ:1.0.0.0");
}

// A file of the install that cannot be replaced (read-only, or a DLL that a running program holds) fails
// an upgrade before anything changes: the old version stays whole and registered.
TEST_F(NsisInstaller, AReadOnlyFileFailsTheUpgradeAndChangesNothing) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const std::string program = R"(C:\Program Files\nolvet\cgi-bin\nolvet.exe)";
  ASSERT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "cmd.exe", {"/c", "attrib", "+r", program}), 0));
  const Snapshot installed = Take();
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}, kNsisHigher), 2));
  EXPECT_EQ(Take(), installed);
  EXPECT_EQ(Values(kUninstallKey)["DisplayVersion"], "REG_SZ:1.0.0.0");
  ASSERT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "cmd.exe", {"/c", "attrib", "-r", program}), 0));
}

// A registry value that cannot be written (the event source's key is a link to a key that cannot be made)
// fails the install once every file is in place and the Add/Remove entry written: a first install takes
// its files, folders and values away again, and an upgrade puts the kept files and values back. It starts
// without the Application log's key, as an MSI uninstall of the log's last source leaves the registry: the
// link made there must leave the installs after it able to make lasting keys in the log.
TEST_F(NsisInstaller, ARegistryValueThatCannotBeWrittenFailsTheInstallAndChangesNothing) {
  const std::string log = kEventSourceKey.substr(0, kEventSourceKey.rfind('\\'));
  for (const std::string& key : before.keys)
    ASSERT_NE(key.rfind("HKLM\\" + log + "\\", 0), 0u) << "another source: " << key;
  RunUnderWine(kBuild, "-all", "reg.exe", {"delete", "HKLM\\" + log, "/f"});
  for (const bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "first install");
    if (upgrade) {
      ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
      ASSERT_TRUE(ExitedWith(
          RunUnderWine(kBuild, "-all", "reg.exe", {"delete", "HKLM\\" + kEventSourceKey, "/f"}), 0));
    }
    ASSERT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", {"link", kEventSourceKey}), 0));
    const Snapshot linked = Take();
    EXPECT_TRUE(ExitedWith(Nsis({"/S"}, upgrade ? kNsisHigher : kNsis), 2));
    EXPECT_EQ(Take(), linked);
    EXPECT_TRUE(
        ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", {"unlink", kEventSourceKey}), 0));
  }
}

// Windows asks for an administrator before the installer starts, as its manifest requests: a standard
// user's run would otherwise get as far as the installer's own refusal.
TEST(NsisInstallerFile, AsksToRunAsAnAdministrator) {
  for (const std::string& installer : {kNsis, kNsisHigher}) {
    EXPECT_THAT(Resource(installer, "24"),
                ::testing::HasSubstr(R"(<requestedExecutionLevel level="requireAdministrator")"))
        << installer;
  }
}

// On a reinstall the wizard goes from the licence straight to the install, into the installed folder:
// there is no folder to choose.
TEST_F(NsisInstaller, AReinstallInTheWizardSkipsTheFolderPage) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  EXPECT_TRUE(ExitedWith(ClickThrough(kNsisHigher, {"OK", "&Next >", "I &Agree", "&Finish"}), 0));
  EXPECT_EQ(Values(kUninstallKey)["DisplayVersion"], "REG_SZ:1.0.1.0");
  EXPECT_EQ(Location(), kInstalled);
}

// A failed install through the wizard ends with a box that tells which step failed, and changes nothing.
// Another program's entry in the installer's folder in TEMP, made while the wizard waits on its licence
// page, stands where the installer's own files go: a file where the files found are kept aside (an
// upgrade), or a link to nowhere where the uninstaller is unpacked (a first install). And a file of the
// install that is read-only fails an upgrade.
TEST_F(NsisInstaller, AFailedInstallInTheWizardSaysWhatFailedAndChangesNothing) {
  const fs::path temp = kDrive / "nolvet-temp";
  const std::string program = R"(C:\Program Files\nolvet\cgi-bin\nolvet.exe)";
  const auto attrib = [&program](const char* change) {
    EXPECT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "cmd.exe", {"/c", "attrib", change, program}), 0));
  };
  // The installer's folder in TEMP: the one folder there.
  const auto plugins = [&temp] {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp))
      if (entry.is_directory()) folders.push_back(entry.path());
    EXPECT_EQ(folders.size(), 1U) << "the installer's folder in TEMP";
    return folders.empty() ? temp : folders[0];
  };
  const auto fileInTheWay = [&plugins] { std::ofstream(plugins() / "previous") << "someone else's\n"; };
  // Windows sees no link to nowhere, and cannot take it away with its folder: the installer leaves that
  // folder to the next restart, and the test takes both away.
  fs::path linked;
  const auto linkInTheWay = [&plugins, &linked] {
    linked = plugins();
    fs::create_directories(linked / "new");
    fs::create_symlink("/nonexistent/Uninstall.exe", linked / "new/Uninstall.exe");
  };
  struct Failure {
    std::string name;
    bool upgrade;
    bool readOnly;
    std::function<void()> pause;  // on the licence page
    std::string message;          // its first line
  };
  for (const Failure& failure :
       {Failure{"read-only",
                true,
                true,
                {},
                program + " cannot be replaced: it is read-only or in use by another program."},
        Failure{"kept aside", true, false, fileInTheWay, program + " could not be kept aside."},
        Failure{"uninstaller", false, false, linkInTheWay, "The uninstaller could not be unpacked."}}) {
    SCOPED_TRACE(failure.name);
    if (failure.upgrade) ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
    if (failure.readOnly) attrib("+r");
    fs::create_directories(temp);
    const Snapshot was = Take();
    const Around around = {R"(C:\nolvet-temp)", failure.upgrade ? 2U : 1U, failure.pause};
    const Outcome failed = failure.upgrade
                               ? ClickThrough(kNsisHigher, {"OK", "&Next >", "I &Agree", "OK"}, around)
                               : ClickThrough(kNsis, {"&Next >", "I &Agree", "&Install", "OK"}, around);
    EXPECT_TRUE(ExitedWith(failed, 2)) << failed.status;
    EXPECT_THAT(failed.out, ::testing::HasSubstr(failure.message + "\r\n"));
    if (!linked.empty()) {
      const std::string folder = R"(\??\C:\nolvet-temp\)" + linked.filename().string() + "\\";
      std::string pending = "REG_MULTI_SZ:" + folder;
      pending += R"(new\||)" + folder + "|||";
      EXPECT_EQ(Values(kSessionManagerKey)["PendingFileRenameOperations"], pending);
      RunUnderWine(kBuild, "-all", "reg.exe",
                   {"delete", "HKLM\\" + kSessionManagerKey, "/v", "PendingFileRenameOperations", "/f"});
      fs::remove_all(linked);
    }
    EXPECT_EQ(Take(), was);
    fs::remove_all(temp);
    if (failure.readOnly) attrib("-r");
    if (failure.upgrade) ASSERT_TRUE(ExitedWith(UninstallEntry("nolvet"), 0));
  }
}

// A standard user's run (where Windows does not ask for an administrator, or started with a limited
// token) is refused before anything changes.
TEST_F(NsisInstaller, RefusesAStandardUser) {
  EXPECT_TRUE(ExitedWith(RunUnderWine(kBuild, "-all", "install-helper.exe", {"limited", kNsis, "/S"}), 2));
  EXPECT_EQ(Take(), before);
}

TEST_F(NsisInstaller, ALibraryInUseFailsTheUpgradeAndChangesNothing) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const Snapshot installed = Take();
  Background holder({NOLVET_WINE, (kBuild / "install-helper.exe").string(), "hold",
                     R"(C:\Program Files\nolvet\cgi-bin\telquar8.dll)", "120"},
                    WineEnvironment());
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}, kNsisHigher), 2));
  EXPECT_EQ(Take(), installed);
  const int held = holder.Finish().status;
  EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0);
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}, kNsisHigher), 0)) << "once it is free, the upgrade goes through";
  EXPECT_EQ(Values(kUninstallKey)["DisplayVersion"], "REG_SZ:1.0.1.0");
}

// A rerun without /D= goes into the folder of the install; naming another folder, or /D= in quotes
// (which NSIS would pass by), fails before anything changes.
// Earlier installs laid the document down as README.md: an install over one takes it away, so that the
// uninstall leaves nothing; a README.md in a folder of no install is someone else's, and stays.
TEST_F(NsisInstaller, UninstallsAnEarlierInstallsDocumentToo) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  std::ofstream(kInstalled / "README.md") << "# nolvet\n";
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  EXPECT_FALSE(fs::exists(kInstalled / "README.md"));
  EXPECT_TRUE(ExitedWith(UninstallEntry("nolvet"), 0));
  EXPECT_EQ(Take(), before);
  // What a failed uninstall leaves would fail every later test's set-up.
  std::error_code ignored;
  fs::remove(kInstalled / "README.md", ignored);
  fs::remove(kInstalled, ignored);
}

TEST_F(NsisInstaller, KeepsACustomFolderOnARerun) {
  const std::string custom = "C:\\nolvet-custom";
  ASSERT_TRUE(ExitedWith(Nsis({"/S", "/D=" + custom}), 0));
  EXPECT_TRUE(fs::exists(kDrive / "nolvet-custom/cgi-bin/nolvet.exe"));
  EXPECT_EQ(Values(kUninstallKey)["InstallLocation"], "REG_SZ:" + custom);
  const Snapshot installed = Take();
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  EXPECT_EQ(Take(), installed);
  EXPECT_FALSE(fs::exists(kInstalled));
  EXPECT_TRUE(ExitedWith(Nsis({"/S", "/D=C:\\nolvet-elsewhere"}), 2));
  EXPECT_TRUE(ExitedWith(Nsis({"/S", "\"/D=" + custom + "\""}), 2));
  EXPECT_EQ(Take(), installed);
}

// An older version over a newer one is refused, and changes nothing, unless /ALLOWDOWNGRADE asks for it.
TEST_F(NsisInstaller, UpgradesToAHigherVersionAndBackOnlyWhenAskedTo) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const Snapshot first = Take();
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}, kNsisHigher), 0));
  const Snapshot higher = Take();
  EXPECT_TRUE(ExitedWith(Nsis({"/S"}), 2));
  EXPECT_EQ(Take(), higher);
  for (const auto& [installer, version] : {std::pair{kNsisHigher, "1.0.1.0"}, std::pair{kNsis, "1.0.0.0"}}) {
    SCOPED_TRACE(installer);
    EXPECT_TRUE(ExitedWith(Nsis({"/S", "/ALLOWDOWNGRADE"}, installer), 0));
    EXPECT_EQ(Values(kUninstallKey)["DisplayVersion"], std::string("REG_SZ:") + version);
    EXPECT_EQ(Take().keys, first.keys);
    EXPECT_EQ(Names(kInstalled / "cgi-bin"), (std::set<std::string>{"nolvet.exe", "telquar8.dll"}));
    const Outcome served = RunUnderWine(kBuild, "-all", R"(C:\Program Files\nolvet\cgi-bin\nolvet.exe)");
    EXPECT_TRUE(ExitedWith(served, 0));
  }
  EXPECT_EQ(Take(), first);  // back at the first version, as it was installed
}

// What Wine's Windows Installer does not show, read from the package's own tables: it installs per machine,
// as Group Policy and Intune deploy it (ALLUSERS), and its Add/Remove entry shows the package's icon.
TEST(MsiInstallerFile, InstallsForAllUsersWithItsIcon) {
  for (const auto& [table, row] :
       {std::pair{"Property", "\nALLUSERS\t1\r\n"}, std::pair{"Property", "\nARPPRODUCTICON\tnolvet.ico\r\n"},
        std::pair{"Icon", "\nnolvet.ico\t"}}) {
    const Outcome rows = RunProcess({NOLVET_MSIINFO, "export", (kBuild / kMsi).string(), table});
    ASSERT_TRUE(ExitedWith(rows, 0)) << rows.err;
    EXPECT_THAT(rows.out, ::testing::HasSubstr(row)) << table;
  }
}

TEST(NsisInstallerFile, CarriesItsVersionRecord) {
  for (const auto& [installer, version] : {std::pair{kNsis, "1.0.0.0"}, std::pair{kNsisHigher, "1.0.1.0"}}) {
    SCOPED_TRACE(installer);
    const std::map<std::string, std::string> strings =
        VersionStrings(ParseVersionNode(Bytes(Resource(installer, "16")), 0));
    EXPECT_EQ(strings.at("ProductName"), "nolvet");
    EXPECT_EQ(strings.at("CompanyName"), "nolvet project");
    EXPECT_EQ(strings.at("ProductVersion"), version);
    EXPECT_EQ(strings.at("FileVersion"), version);
  }
  EXPECT_EQ(VersionStrings(ParseVersionNode(Bytes(Resource(kNsis, "16")), 0)).at("OriginalFilename"), kNsis);
}

TEST(SignedFiles, EveryShippedFileVerifiesAndNoneUnsignedDoes) {
  for (const std::string& file :
       {std::string("nolvet.exe"), std::string("telquar8.dll"), kNsis, kNsisHigher, kMsi})
    EXPECT_TRUE(Verifies(kBuild / file)) << file;
  EXPECT_FALSE(Verifies(kBuild / "install-helper.exe"));  // a file nobody signed does not pass
}

// --- The MSI ---

// The Add/Remove entries that Windows Installer made: the keys named by a product code.
std::set<std::string> ProductEntries() {
  std::set<std::string> entries;
  for (const std::string& key : InstallKeys())
    if (key.find("\\Uninstall\\{") != std::string::npos) entries.insert(key);
  return entries;
}

struct MsiInstaller : ::testing::Test {
  void SetUp() override {
    for (const std::string& package : {kMsiHigher, kMsiRebuilt, kMsi}) Msiexec("/x", package);
    fs::remove_all(kDrive / "nolvet-custom");
    before = Take();
    ASSERT_FALSE(fs::exists(kInstalled)) << "left by an earlier run";
  }
  void TearDown() override {
    for (const std::string& package : {kMsiHigher, kMsiRebuilt, kMsi}) Msiexec("/x", package);
    EXPECT_EQ(Take(), before) << "the uninstall left a trace";
  }
  Snapshot before;
};

TEST_F(MsiInstaller, InstallsTheSameWebFolderRegistersItAndUninstallsWithoutATrace) {
  ASSERT_TRUE(ExitedWith(Msiexec("/i", kMsi), 0));
  EXPECT_EQ(Names(kInstalled), (std::set<std::string>{"README.Windows.md", "LICENSE.txt", "cgi-bin"}));
  EXPECT_EQ(Names(kInstalled / "cgi-bin"), (std::set<std::string>{"nolvet.exe", "telquar8.dll"}));
  const std::set<std::string> entries = ProductEntries();
  ASSERT_EQ(entries.size(), 1u);
  std::set<std::string> added;
  for (const std::string& key : InstallKeys())
    if (before.keys.count(key) == 0) added.insert(key);
  EXPECT_EQ(added,
            (std::set<std::string>{"HKLM\\" + kEventSourceKey, "HKLM\\Software\\nolvet", *entries.begin()}));
  EXPECT_EQ(Values(R"(Software\nolvet)"),
            (std::map<std::string, std::string>{{"InstallDir", R"(REG_SZ:C:\Program Files\nolvet\)"}}));
  std::map<std::string, std::string> entry = Values(entries.begin()->substr(std::strlen("HKLM\\")));
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"DisplayName", "REG_SZ:nolvet"},
                                          {"DisplayVersion", "REG_SZ:1.0.0.0"},
                                          {"InstallLocation", R"(REG_SZ:C:\Program Files\nolvet\)"},
                                          {"Publisher", "REG_SZ:nolvet project"},
                                          {"URLInfoAbout", "REG_SZ:" NOLVET_ABOUT_URL},
                                          {"NoModify", "REG_DWORD:1"},
                                          {"NoRepair", "REG_DWORD:1"}})
    EXPECT_EQ(entry[name], value) << name;

  const std::string program = R"(C:\Program Files\nolvet\cgi-bin\nolvet.exe)";
  for (const Entry& logged : EventLogEntries(RunWithoutTheLibrary().err)) {
    EXPECT_EQ(Rendered(logged),
              "key=nolvet\nfile-type=REG_SZ\nfile=" + program + "\ntypes=7\ntext=" + logged.text);
  }
  const auto [served, linux] =
      AlongsideTheLinuxBuild([&program] { return RunUnderWine(kBuild, "-all", program); });
  EXPECT_TRUE(ExitedWith(served, 0));
  EXPECT_EQ(Comparable(served.out), Comparable(linux.out));

  EXPECT_TRUE(ExitedWith(Msiexec("/x", kMsi), 0));
  EXPECT_EQ(Take(), before);
}

// A rebuild of the same version, and a higher version, each replace the installed one in its custom folder,
// leaving one entry that names that folder; the lower one then refuses to replace the higher and changes
// nothing.
TEST_F(MsiInstaller, ARebuildOrAHigherVersionReplacesTheInstalledOneInItsFolderAndALowerOneIsRefused) {
  const std::string custom = R"(C:\nolvet-custom\)";
  ASSERT_TRUE(ExitedWith(Msiexec("/i", kMsi, {"INSTALLDIR=" + custom}), 0));
  for (const auto& [package, version] :
       {std::pair{kMsiRebuilt, "1.0.0.0"}, std::pair{kMsiHigher, "1.0.1.0"}}) {
    SCOPED_TRACE(package);
    ASSERT_TRUE(ExitedWith(Msiexec("/i", package), 0));
    const std::set<std::string> entries = ProductEntries();
    ASSERT_EQ(entries.size(), 1u);
    std::map<std::string, std::string> entry = Values(entries.begin()->substr(std::strlen("HKLM\\")));
    EXPECT_EQ(entry["DisplayVersion"], std::string("REG_SZ:") + version);
    EXPECT_EQ(entry["InstallLocation"], "REG_SZ:" + custom);
    EXPECT_EQ(Names(kDrive / "nolvet-custom/cgi-bin"), (std::set<std::string>{"nolvet.exe", "telquar8.dll"}));
    EXPECT_FALSE(fs::exists(kInstalled));
    EXPECT_EQ(Values(kEventSourceKey)["EventMessageFile"], "REG_SZ:" + custom + "cgi-bin\\nolvet.exe");
  }
  const Snapshot upgraded = Take();
  EXPECT_FALSE(ExitedWith(Msiexec("/i", kMsi), 0));
  EXPECT_EQ(Take(), upgraded);
}

// Refused before anything changes: the NSIS installer's install, and Windows 7.
TEST_F(MsiInstaller, RefusesTheNsisInstallersInstallAndWindows7) {
  ASSERT_TRUE(ExitedWith(Nsis({"/S"}), 0));
  const Snapshot withTheNsisInstall = Take();
  EXPECT_FALSE(ExitedWith(Msiexec("/i", kMsi), 0));
  EXPECT_EQ(Take(), withTheNsisInstall);
  EXPECT_TRUE(ExitedWith(UninstallEntry("nolvet"), 0));
  {
    const OnWindows windows7("win7");
    EXPECT_FALSE(ExitedWith(Msiexec("/i", kMsi), 0));
    EXPECT_EQ(Take(), before);
  }
  const OnWindows windows8("win8");  // the oldest it installs on
  EXPECT_TRUE(ExitedWith(Msiexec("/i", kMsi), 0));
  EXPECT_TRUE(ExitedWith(Msiexec("/x", kMsi), 0));
  EXPECT_EQ(Take(), before);
}

}  // namespace
