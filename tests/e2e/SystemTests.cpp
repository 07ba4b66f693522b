// SystemTests.cpp: how the Linux services find the library, driven through the system probe
// (SystemProbe.cpp) copied alone into a folder of the test's own: the program's own copy beside it, however
// long its path, with no memory left and in the root folder, and the folders of the loader's search that
// the program looks at before the loader has them. The probe prints what the binding gave and the
// descriptors it left open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestNames.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kNotLoaded[] = "Error 48 - Error in loading DLL telquar8.dll: ";

// The error where no folder of the search holds the library, as the loader words it.
const std::string kNotFound =
    std::string(kNotLoaded) +
    "libtelquar8.so: cannot open shared object file: No such file or directory\nnot found\n0\n";

// The error of a file that the program refuses before the loader has it.
std::string Refused(const fs::path& file) { return kNotLoaded + file.string() + ": not a regular file\n"; }

// A path of exactly `length` characters under `folder`: folders of 200 characters, then a name of the rest.
fs::path PathOfLength(fs::path folder, size_t length) {
  while (length - folder.string().size() - 1 > 250) folder /= std::string(200, 'd');
  return folder / std::string(length - folder.string().size() - 1, 'p');
}

// A fresh folder of the test's own, gone with it; the probe's current folder is its "cwd".
struct Scratch {
  nolvet::testing::TemporaryFolder own{"system"};
  const fs::path& folder = own.path;
  Scratch() { fs::create_directory(folder / "cwd"); }
};

// The probe's run that `argv` starts in `folder`, binding the library once, with nothing of the test's
// environment but `environment`.
nolvet::testing::Outcome Bind(std::vector<std::string> argv, const fs::path& folder,
                              std::vector<std::string> environment) {
  nolvet::testing::Launch launch;
  launch.argv = std::move(argv);
  environment.push_back("NOLVET_PROBE=bind");
  launch.environment = std::move(environment);
  launch.environmentAlone = true;
  launch.folder = folder.string();
  launch.timeLimit = std::chrono::seconds(20);
  return nolvet::testing::RunAndWait(launch);
}

// The same, the probe copied to `executable` first.
nolvet::testing::Outcome Bind(const fs::path& executable, const fs::path& folder,
                              std::vector<std::string> environment) {
  fs::create_directories(executable.parent_path());
  fs::copy_file(NOLVET_SYSTEM_PROBE, executable);
  return Bind(std::vector<std::string>{executable.string()}, folder, std::move(environment));
}

// --- The program's own copy ---

void MakeFolder(const fs::path& file) { fs::create_directory(file); }
void MakeText(const fs::path& file) { std::ofstream(file) << "not a shared object\n"; }
void MakeLibrary(const fs::path& file) { fs::copy_file(NOLVET_LIBRARY, file); }

enum class Verdict {
  kRefused,        // refused before the loader has it, the file named
  kLoaderRefused,  // handed to the loader, whose message names it
  kLoaded,         // loaded, its descriptor kept for the run
  kSearched,       // not looked at: the loader's search, which finds nothing, has the bare name
  kNoMemory,       // not looked at: no memory for the program's path, nor for a search
};

struct OwnCopy {
  const char* name;
  size_t pathLength;                   // of the program's path; 0 for a short one
  const char* memory;                  // NOLVET_PROBE_MEMORY, or nullptr for all there is
  void (*make)(const fs::path& file);  // nullptr: no copy
  Verdict verdict;
  const char* readLink = nullptr;  // NOLVET_PROBE_READLINK: how the program's path reads, or nullptr
};

void PrintTo(const OwnCopy& own, std::ostream* out) { *out << own.name; }

struct OwnCopies : ::testing::TestWithParam<OwnCopy> {};

// The copy beside the program comes first, and a copy that is there is the outcome, marked as a file found.
// The path is built on the stack while it leaves room there for the copy's name after the folder (a
// program's path of 240 characters), and on the heap past that, as far as the longest path the kernel
// gives (4095): without memory, a longer path is not looked for, nor is one whose folder the memory left
// after reading it cannot hold with the copy's name, and the error says the memory was lacking. A path
// that reads as no characters, or whose one read fails, names no folder, and the search is made.
TEST_P(OwnCopies, AreFoundBesideTheProgram) {
  const OwnCopy& own = GetParam();
#if defined(NOLVET_SANITIZE)
  if (own.memory != nullptr) GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  Scratch scratch;
  const fs::path executable =
      own.pathLength == 0 ? scratch.folder / "probe" : PathOfLength(scratch.folder / "long", own.pathLength);
  if (own.pathLength != 0) {
    ASSERT_EQ(executable.string().size(), own.pathLength);
  }
  const fs::path copy = executable.parent_path() / "libtelquar8.so";
  fs::create_directories(copy.parent_path());
  if (own.make != nullptr) own.make(copy);
  std::vector<std::string> environment;
  if (own.memory != nullptr) environment.push_back(std::string("NOLVET_PROBE_MEMORY=") + own.memory);
  if (own.readLink != nullptr) environment.push_back(std::string("NOLVET_PROBE_READLINK=") + own.readLink);
  const nolvet::testing::Outcome outcome = Bind(executable, scratch.folder / "cwd", environment);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  switch (own.verdict) {
    case Verdict::kRefused:
      EXPECT_EQ(outcome.out, Refused(copy) + "found\n0\n");
      break;
    case Verdict::kLoaderRefused:
      EXPECT_THAT(outcome.out,
                  AllOf(StartsWith(kNotLoaded + copy.string() + ": "), EndsWith("\nfound\n0\n")));
      break;
    case Verdict::kLoaded:
      EXPECT_EQ(outcome.out, std::string(NOLVET_LIBRARY_VERSION) + "\n1\n");
      break;
    case Verdict::kNoMemory:
      EXPECT_EQ(outcome.out, kNotLoaded + std::string("Cannot allocate memory\nnot found\n0\n"));
      break;
    case Verdict::kSearched:
      EXPECT_THAT(outcome.out,
                  AllOf(StartsWith(kNotLoaded), Not(HasSubstr(copy.string())), EndsWith("\nnot found\n0\n")));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SystemServices, OwnCopies,
    ::testing::Values(
        OwnCopy{"ADamagedOne", 0, nullptr, MakeFolder, Verdict::kRefused},
        OwnCopy{"OneTheLoaderRefuses", 0, nullptr, MakeText, Verdict::kLoaderRefused},
        OwnCopy{"ASoundOne", 0, nullptr, MakeLibrary, Verdict::kLoaded},
        OwnCopy{"None", 0, nullptr, nullptr, Verdict::kSearched},
        OwnCopy{"AtTheLongestPath", 4095, nullptr, MakeFolder, Verdict::kRefused},
        OwnCopy{"OnTheStackWithoutMemory", 240, "none", MakeFolder, Verdict::kRefused},
        OwnCopy{"PastTheStackWithoutMemory", 241, "none", MakeFolder, Verdict::kNoMemory},
        // Room for the path's reading (PATH_MAX), but not for its folder and the copy's name.
        OwnCopy{"PastTheStackWithMemoryOnlyToReadIt", 1000, "4200", MakeFolder, Verdict::kNoMemory},
        OwnCopy{"NoneWhereThePathReadsAsNothing", 0, nullptr, MakeFolder, Verdict::kSearched, "0"},
        // Only the read on the stack fails (EACCES): one a heap block's size would pass.
        OwnCopy{"NoneWhereThePathsReadFails", 0, nullptr, MakeFolder, Verdict::kSearched, "13&4095"}),
    nolvet::testing::NamedByRow());

// The probe's binding in a root folder of its own (tests/support/root-folder.sh), which holds a folder
// "libtelquar8.so"; `environment` added to a PATH to run the script with.
nolvet::testing::Outcome BindInARootFolder(const Scratch& scratch, std::vector<std::string> environment) {
  fs::create_directory(scratch.folder / "root");
  environment.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
  return Bind({"/bin/sh", NOLVET_PRIVATE_DEV, "none", "/bin/sh", NOLVET_ROOT_FOLDER,
               (scratch.folder / "root").string(), NOLVET_SYSTEM_PROBE, "libtelquar8.so"},
              scratch.folder, std::move(environment));
}

struct FolderCase {
  const char* name;
  size_t ownCopyBytes;  // of the copy's path relative to the program's folder, with its NUL
  bool builds;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

struct LibraryFolders : ::testing::TestWithParam<FolderCase> {};

// The copy's folder, fixed when the program is built, leaves the program's own folder room on the stack:
// a build whose relative path to the copy takes 128 bytes or more is refused.
TEST_P(LibraryFolders, LeaveTheProgramsFolderRoomOnTheStackOrAreRefused) {
  const FolderCase& c = GetParam();
  const std::string file = "libtelquar8.so";
  const std::string folder = std::string(c.ownCopyBytes - file.size() - 2, 'f') + "/";
  nolvet::testing::Launch launch;
  launch.argv = {NOLVET_CXX_COMPILER,
                 "-fsyntax-only",
                 "-std=c++17",
                 std::string("-I") + NOLVET_SOURCE_DIR,
                 "-DNOLVET_LIBRARY_FOLDER=\"" + folder + "\"",
                 "-DNOLVET_LIBRARY_FILE=\"" + file + "\"",
                 std::string(NOLVET_SOURCE_DIR) + "/platform/posix/System.cpp"};
  launch.timeLimit = std::chrono::seconds(60);
  const nolvet::testing::Outcome outcome = nolvet::testing::RunAndWait(launch);
  if (c.builds) {
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  } else {
    EXPECT_TRUE(outcome.ExitedWith(1)) << outcome.Describe();
    EXPECT_THAT(outcome.err, HasSubstr("leaves the program's folder room on the stack"));
  }
}

INSTANTIATE_TEST_SUITE_P(SystemServices, LibraryFolders,
                         ::testing::Values(FolderCase{"TheLongestThatBuilds", 127, true},
                                           FolderCase{"OneByteLonger", 128, false}),
                         nolvet::testing::NamedByRow());

// A program at the top of the root folder looks for its copy there too.
TEST(SystemServices, AProgramInTheRootFolderLooksForItsCopyThere) {
  Scratch scratch;
  const nolvet::testing::Outcome outcome = BindInARootFolder(scratch, {});
  if (outcome.ExitedWith(77)) GTEST_SKIP() << "no mount namespace here for a root folder of the test's own";
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  EXPECT_EQ(outcome.out, Refused("/libtelquar8.so") + "found\n0\n");
}

// A program whose path cannot be read (no /proc) has no copy of its own to look for, and needs no memory
// for it: its search is made with what memory there is.
TEST(SystemServices, AProgramWhosePathCannotBeReadSearchesWithoutMemoryForIt) {
#if defined(NOLVET_SANITIZE)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  Scratch scratch;
  const nolvet::testing::Outcome outcome = BindInARootFolder(
      scratch, {"NOLVET_ROOT_WITHOUT_PROC=1", "NOLVET_PROBE_MEMORY=3072", "LD_LIBRARY_PATH=/"});
  if (outcome.ExitedWith(77)) GTEST_SKIP() << "no mount namespace here for a root folder of the test's own";
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  EXPECT_EQ(outcome.out, Refused("/libtelquar8.so") + "not found\n0\n");
}

// Without /proc, where the loader cannot open a descriptor's path, the file that the search finds is loaded
// by its own path, and the descriptor its check holds is kept for the run all the same.
TEST(SystemServices, AProgramWithoutProcLoadsWhatTheSearchFindsByItsPath) {
#if defined(NOLVET_SANITIZE)
  GTEST_SKIP() << "the sanitizer's runtime reads the process's maps in /proc";
#endif
  Scratch scratch;
  const nolvet::testing::Outcome outcome = BindInARootFolder(
      scratch, {"NOLVET_ROOT_WITHOUT_PROC=1", std::string("NOLVET_ROOT_SEARCHED=") + NOLVET_LIBRARY,
                "LD_LIBRARY_PATH=/search"});
  if (outcome.ExitedWith(77)) GTEST_SKIP() << "no mount namespace here for a root folder of the test's own";
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  EXPECT_EQ(outcome.out, std::string(NOLVET_LIBRARY_VERSION) + "\n1\n");
}

// --- The folders of the loader's search ---

// In each subfolder that the loader would try before `folder` itself, something it would hang or crash on:
// a FIFO, a copy cut short, a folder.
void MakeLoaderSubfolders(const fs::path& folder) {
  for (const char* sub : {"glibc-hwcaps/x86-64-v4", "glibc-hwcaps/x86-64-v3", "glibc-hwcaps/x86-64-v2",
                          "tls/x86_64/x86_64", "tls/x86_64", "tls", "x86_64/x86_64", "x86_64"})
    fs::create_directories(folder / sub);
  mkfifo((folder / "glibc-hwcaps/x86-64-v4/libtelquar8.so").c_str(), 0644);
  MakeLibrary(folder / "glibc-hwcaps/x86-64-v3/libtelquar8.so");
  fs::resize_file(folder / "glibc-hwcaps/x86-64-v3/libtelquar8.so", 4096);
  fs::create_directory(folder / "glibc-hwcaps/x86-64-v2/libtelquar8.so");
  for (const char* sub : {"tls/x86_64/x86_64", "tls/x86_64", "tls", "x86_64/x86_64", "x86_64"})
    mkfifo((folder / sub / "libtelquar8.so").c_str(), 0644);
}

// What a case puts in the scratch folder: LD_LIBRARY_PATH, and how what the binding gives begins.
struct Scene {
  std::string libraryPath;
  std::string outStart;
};

struct SearchCase {
  const char* name;
  Scene (*make)(const fs::path& folder);
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

struct SearchedFolders : ::testing::TestWithParam<SearchCase> {};

// The program looks at each folder of the loader's own list (LD_LIBRARY_PATH, its tokens expanded, then the
// system's folders) up to the first file there, refuses that file when it is damaged or could have been
// planted, and loads it through its descriptor otherwise; the loader's subfolders are never looked at,
// nor is a folder too long for a path with the library's name.
TEST_P(SearchedFolders, AreLookedAtAsTheLoaderLooks) {
  Scratch scratch;
  const Scene scene = GetParam().make(scratch.folder);
  const nolvet::testing::Outcome outcome =
      Bind(scratch.folder / "probe", scratch.folder / "cwd", {"LD_LIBRARY_PATH=" + scene.libraryPath});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_THAT(outcome.out, StartsWith(scene.outStart));
}

INSTANTIATE_TEST_SUITE_P(
    SystemServices, SearchedFolders,
    ::testing::Values(
        SearchCase{"AnEmptyOneIsTheCurrentFolder",
                   [](const fs::path& folder) {
                     MakeFolder(folder / "cwd" / "libtelquar8.so");
                     return Scene{(folder / "missing").string() + "::" + NOLVET_LIBRARY_DIR,
                                  Refused("./libtelquar8.so")};
                   }},
        // The current folder holds the token's folder as written, with a damaged file there: the
        // loader's own list has the token expanded.
        SearchCase{"OneNamedThroughATokenIsLookedAtExpanded",
                   [](const fs::path& folder) {
                     fs::create_directories(folder / "cwd" / "$ORIGIN" / "search" / "libtelquar8.so");
                     fs::create_directory(folder / "search");
                     MakeLibrary(folder / "search" / "libtelquar8.so");
                     return Scene{"$ORIGIN/search", std::string(NOLVET_LIBRARY_VERSION) + "\n1\n"};
                   }},
        SearchCase{
            "TheLoadersSubfoldersAreNotLookedAt",
            [](const fs::path& folder) {
              MakeLoaderSubfolders(folder / "search");
              MakeLibrary(folder / "search" / "libtelquar8.so");
              return Scene{(folder / "search").string(), std::string(NOLVET_LIBRARY_VERSION) + "\n1\n"};
            }},
        SearchCase{"NorAreTheyWithoutAFileInTheFolder",
                   [](const fs::path& folder) {
                     MakeLoaderSubfolders(folder / "search");
                     return Scene{(folder / "search").string(), kNotFound};
                   }},
        SearchCase{"ACopyAnotherUserCouldHavePlantedIsRefused",
                   [](const fs::path& folder) {
                     fs::create_directory(folder / "search");
                     MakeLibrary(folder / "search" / "libtelquar8.so");
                     fs::permissions(folder / "search", fs::perms::all);
                     return Scene{(folder / "search").string(),
                                  kNotLoaded + (folder / "search" / "libtelquar8.so").string() +
                                      ": in a folder writable by others\n"};
                   }},
        SearchCase{"TheLongestThatLeavesRoomForTheName",
                   [](const fs::path& folder) {
                     const fs::path longest = PathOfLength(folder, 4080);
                     fs::create_directories(longest / "libtelquar8.so");
                     return Scene{longest.string(), Refused(longest / "libtelquar8.so")};
                   }},
        // A folder's last character is its own, even where the one before it is a '/' or it is a digit.
        SearchCase{"OneOfASingleCharacterGetsItsSlash",
                   [](const fs::path& folder) {
                     fs::create_directories(folder / "0" / "libtelquar8.so");
                     return Scene{(folder / "0").string(), Refused(folder / "0" / "libtelquar8.so")};
                   }},
        SearchCase{"OneTooLongForTheNameIsPassedOver",
                   [](const fs::path& folder) {
                     fs::create_directories(folder / "search" / "libtelquar8.so");
                     return Scene{PathOfLength(folder, 4081).string() + ":" + (folder / "search").string(),
                                  Refused(folder / "search" / "libtelquar8.so")};
                   }}),
    nolvet::testing::NamedByRow());

// The root folder, as the loader lists it, is "/" alone: its file's path has one slash, not two.
TEST(SystemServices, TheRootFolderOfTheSearchNamesItsFileWithOneSlash) {
  Scratch scratch;
  const nolvet::testing::Outcome outcome =
      BindInARootFolder(scratch, {"NOLVET_ROOT_PROGRAM_FOLDER=program", "LD_LIBRARY_PATH=/"});
  if (outcome.ExitedWith(77)) GTEST_SKIP() << "no mount namespace here for a root folder of the test's own";
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  EXPECT_EQ(outcome.out, Refused("/libtelquar8.so") + "not found\n0\n");
}

struct SearchFailure {
  const char* name;
  const char* environment;  // the probe's fault
  const char* message;      // the loader's, or the system's, after the error's start; nullptr: the probe's
  size_t pathLength = 0;    // of the program's path; 0 for a short one
};

void PrintTo(const SearchFailure& c, std::ostream* out) { *out << c.name; }

struct SearchFailures : ::testing::TestWithParam<SearchFailure> {};

// A search that cannot be made, for want of the loader's list of its folders or of the memory (or the
// allocator) to hold it or the program's own path, is the error, in the loader's or the system's words, and
// no file is looked at.
TEST_P(SearchFailures, AreTheErrorInTheirOwnWords) {
  const SearchFailure& failure = GetParam();
#if defined(NOLVET_SANITIZE)
  if (std::string_view(failure.environment).substr(0, 20) == "NOLVET_PROBE_MEMORY=")
    GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
  if (std::string_view(failure.environment).substr(0, 20) == "NOLVET_PROBE_DLINFO=" ||
      std::string_view(failure.environment).substr(0, 20) == "NOLVET_PROBE_REFUSE=")
    GTEST_SKIP() << "the sanitizer's runtime needs the loader's own dlsym";
#endif
  Scratch scratch;
  const fs::path probe = failure.pathLength == 0 ? scratch.folder / "probe"
                                                 : PathOfLength(scratch.folder / "long", failure.pathLength);
  fs::create_directory(scratch.folder / "search");
  MakeLibrary(scratch.folder / "search" / "libtelquar8.so");
  const nolvet::testing::Outcome outcome =
      Bind(probe, scratch.folder / "cwd",
           {failure.environment, "LD_LIBRARY_PATH=" + (scratch.folder / "search").string()});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  const std::string message = failure.message != nullptr
                                  ? std::string(failure.message)
                                  : probe.string() + ": undefined symbol: nolvet_probe_no_dlinfo";
  EXPECT_EQ(outcome.out, kNotLoaded + message + "\nnot found\n0\n");
}

INSTANTIATE_TEST_SUITE_P(
    SystemServices, SearchFailures,
    ::testing::Values(
        SearchFailure{"WithoutDlinfo", "NOLVET_PROBE_DLINFO=missing", nullptr},
        SearchFailure{"WithoutTheListsSize", "NOLVET_PROBE_DLINFO=size", "unsupported dlinfo request"},
        SearchFailure{"WithoutTheList", "NOLVET_PROBE_DLINFO=folders", "unsupported dlinfo request"},
        SearchFailure{"WithoutTheLoadersWords", "NOLVET_PROBE_DLINFO=silent", "unknown loader error"},
        SearchFailure{"WithoutMemoryForTheList", "NOLVET_PROBE_MEMORY=none", "Cannot allocate memory"},
        // The heap has room for the list, but not for the program's path, which the search is never made
        // without.
        SearchFailure{"WithoutMemoryForTheProgramsPath", "NOLVET_PROBE_MEMORY=3072", "Cannot allocate memory",
                      241},
        // The allocator, looked up at its first use, not found: as memory that cannot be had.
        SearchFailure{"WithoutTheAllocatorForTheList", "NOLVET_PROBE_REFUSE=malloc",
                      "Cannot allocate memory"},
        SearchFailure{"WithoutTheAllocatorForTheProgramsPath", "NOLVET_PROBE_REFUSE=malloc",
                      "Cannot allocate memory", 241}),
    nolvet::testing::NamedByRow());

}  // namespace

namespace {

// --- What the loader is given ---

struct SwapCase {
  const char* name;
  const char* kind;  // what the probe renames over the copy between the check and the load
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

struct RenamesBeforeTheLoad : ::testing::TestWithParam<SwapCase> {};

// A file renamed over the checked copy between the check and the load changes nothing of what is loaded:
// the loader opens the file the check holds.
TEST_P(RenamesBeforeTheLoad, LeaveTheCheckedFileLoaded) {
  Scratch scratch;
  const fs::path copy = scratch.folder / "libtelquar8.so";
  MakeLibrary(copy);
  const nolvet::testing::Outcome outcome =
      Bind(scratch.folder / "probe", scratch.folder / "cwd",
           {std::string("NOLVET_PROBE_SWAP=") + GetParam().kind, "NOLVET_PROBE_SWAP_PATH=" + copy.string()});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(outcome.out, std::string(NOLVET_LIBRARY_VERSION) + "\n1\n");
  EXPECT_TRUE(fs::is_fifo(copy) || fs::file_size(copy) < fs::file_size(NOLVET_LIBRARY)) << "nothing swapped";
}

INSTANTIATE_TEST_SUITE_P(SystemServices, RenamesBeforeTheLoad,
                         ::testing::Values(SwapCase{"AFifo", "fifo"}, SwapCase{"ACutCopy", "cut"}),
                         nolvet::testing::NamedByRow());

struct OwnerCase {
  const char* name;
  uid_t libraryOwner;
  uid_t programOwner;
  bool loaded;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

struct CopyOwners : ::testing::TestWithParam<OwnerCase> {};

// The copy is loaded when root or the program file's owner owns it, and refused otherwise.
TEST_P(CopyOwners, AreRootOrTheProgramsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other users takes root";
  const OwnerCase& c = GetParam();
  Scratch scratch;
  const fs::path probe = scratch.folder / "probe";
  const fs::path copy = scratch.folder / "libtelquar8.so";
  fs::copy_file(NOLVET_SYSTEM_PROBE, probe);
  MakeLibrary(copy);
  ASSERT_EQ(chown(probe.c_str(), c.programOwner, 0), 0);
  ASSERT_EQ(chown(copy.c_str(), c.libraryOwner, 0), 0);
  const nolvet::testing::Outcome outcome =
      Bind(std::vector<std::string>{probe.string()}, scratch.folder / "cwd", {});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(outcome.out, c.loaded ? std::string(NOLVET_LIBRARY_VERSION) + "\n1\n"
                                  : kNotLoaded + copy.string() + ": owned by another user\nfound\n0\n");
}

INSTANTIATE_TEST_SUITE_P(SystemServices, CopyOwners,
                         ::testing::Values(OwnerCase{"Roots", 0, 4321, true},
                                           OwnerCase{"TheProgramsOwners", 4321, 4321, true},
                                           OwnerCase{"AnotherUsers", 4321, 0, false},
                                           OwnerCase{"NotTheProgramsOwners", 4321, 4322, false}),
                         nolvet::testing::NamedByRow());

struct FilesCase {
  const char* name;
  const char* most;  // descriptors the probe may have
  bool loaded;
};

void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }

struct FewDescriptors : ::testing::TestWithParam<FilesCase> {};

// The held descriptor taking the last one the process may have leaves the run no worse off than a plain
// dlopen: the library is loaded, no descriptor left behind. With none left even for that, the error says
// why, in the loader's words.
TEST_P(FewDescriptors, LoadAsAPlainLoadWouldOrSayWhyNot) {
#if defined(NOLVET_SANITIZE)
  GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own under so low a limit";
#endif
  Scratch scratch;
  MakeLibrary(scratch.folder / "libtelquar8.so");
  const nolvet::testing::Outcome outcome = Bind(scratch.folder / "probe", scratch.folder / "cwd",
                                                {std::string("NOLVET_PROBE_FILES=") + GetParam().most});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  if (GetParam().loaded) {
    EXPECT_EQ(outcome.out, std::string(NOLVET_LIBRARY_VERSION) + "\n0\n");
  } else {
    EXPECT_EQ(outcome.out, kNotLoaded + (scratch.folder / "libtelquar8.so").string() +
                               ": cannot open shared object file: Too many open files\nfound\n0\n");
  }
}

struct NumberedCase {
  const char* name;
  const char* lowestFree;  // the first descriptor the binding is given
  void (*make)(const fs::path& file);
  const char* swap;    // what the probe renames over the copy before the load, or nullptr
  const char* needed;  // the build of libtelquar8dep.so put where the loader looks for it, or nullptr
  // After the error's start, '@' standing for the copy's path and '#' for the needed library's; nullptr for
  // a load.
  const char* outEnd;
};

void PrintTo(const NumberedCase& c, std::ostream* out) { *out << c.name; }

struct HeldDescriptors : ::testing::TestWithParam<NumberedCase> {};

void MakeNeedingLibrary(const fs::path& file) { fs::copy_file(NOLVET_NEEDING_LIBRARY, file); }

// The copy held on descriptor 109 (whose digits each divisor but 10 would get wrong), or on descriptor 0, is
// loaded through that descriptor's own path, whatever is renamed over the copy's, and the loader's message
// about it names the copy, not that path, wherever that path stands in it, at its end too, and nowhere else:
// the folder where the loader finds what the copy needs holds what is like that path but for one character
// before it, or a digit after it. The descriptor that the refusal was checked by is given back.
TEST_P(HeldDescriptors, AreNamedWholeToTheLoader) {
  const NumberedCase& c = GetParam();
  Scratch scratch;
  const fs::path copy = scratch.folder / "libtelquar8.so";
  const fs::path lookalikes = scratch.folder / "xproc/self/fd/109/proc/self/fd/1090/proc/self/fd/1099";
  const fs::path needed = lookalikes / "libtelquar8dep.so";
  c.make(copy);
  fs::create_directories(lookalikes);
  if (c.needed != nullptr)
    fs::copy_file(std::string(NOLVET_NEEDED_LIBRARIES_DIR) + "/" + c.needed + "/libtelquar8dep.so", needed);
  std::vector<std::string> environment{std::string("NOLVET_PROBE_LOWEST_FREE=") + c.lowestFree,
                                       "LD_LIBRARY_PATH=" + lookalikes.string()};
  if (c.swap != nullptr) {
    environment.push_back(std::string("NOLVET_PROBE_SWAP=") + c.swap);
    environment.push_back("NOLVET_PROBE_SWAP_PATH=" + copy.string());
  }
  const nolvet::testing::Outcome outcome =
      Bind(scratch.folder / "probe", scratch.folder / "cwd", environment);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  if (c.outEnd == nullptr) {
    EXPECT_EQ(outcome.out, std::string(NOLVET_LIBRARY_VERSION) + "\n1\n");
    return;
  }
  std::string out = kNotLoaded;
  for (const char* at = c.outEnd; *at != '\0'; ++at)
    out += *at == '@' ? copy.string() : *at == '#' ? needed.string() : std::string(1, *at);
  EXPECT_EQ(outcome.out, out);
}

INSTANTIATE_TEST_SUITE_P(
    SystemServices, HeldDescriptors,
    ::testing::Values(
        NumberedCase{"ASoundCopy", "109", MakeLibrary, nullptr, nullptr, nullptr},
        NumberedCase{"ASoundCopyATextIsRenamedOver", "109", MakeLibrary, "text", nullptr, nullptr},
        NumberedCase{"OneTheLoaderRefuses", "109", MakeText, nullptr, nullptr,
                     "@: file too short\nfound\n0\n"},
        // Refused as the file it held, not loaded again by a path that now names another.
        NumberedCase{"OneTheLoaderRefusesASoundCopyIsRenamedOver", "109", MakeText, NOLVET_LIBRARY, nullptr,
                     "@: file too short\nfound\n0\n"},
        NumberedCase{"ASoundCopyOnDescriptor0", "0", MakeLibrary, "text", nullptr, nullptr},
        // The copy needs a function of libtelquar8dep.so (tests/e2e/NeedingLibrary.c) at a version that
        // this build of it lacks; the other build's data names a symbol that no file defines, whose name is
        // descriptor 109's path.
        NumberedCase{"OneLackingTheVersionItNeeds", "109", MakeNeedingLibrary, nullptr, "needed-1",
                     "#: version `NOLVET_NEEDED_2' not found (required by @)\nfound\n0\n"},
        NumberedCase{"OneWhoseNeededLibraryLacksASymbol", "109", MakeNeedingLibrary, nullptr, "needed-2",
                     "#: undefined symbol: @\nfound\n0\n"},
        NumberedCase{
            "OneWhoseNeededLibraryIsMissing", "109", MakeNeedingLibrary, nullptr, nullptr,
            "libtelquar8dep.so: cannot open shared object file: No such file or directory\nfound\n0\n"}),
    nolvet::testing::NamedByRow());

INSTANTIATE_TEST_SUITE_P(SystemServices, FewDescriptors,
                         ::testing::Values(FilesCase{"TheHeldOneTheLast", "4", true},
                                           FilesCase{"NoneForTheLoader", "3", false}),
                         nolvet::testing::NamedByRow());

struct MissingCase {
  const char* name;
  const char* environment;  // how the probe's binding loads the library
  bool fewDescriptors;      // under a descriptor limit, which the sanitizer's runtime cannot run with
  // NOLVET_PROBE_READLINK for the descriptor's path (a buffer of PATH_MAX), or nullptr: where it gives no
  // name, the loader's message is left naming that path.
  const char* readLink = nullptr;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

struct MissingFunctions : ::testing::TestWithParam<MissingCase> {};

// A function missing from the library names the file loaded, however it was loaded: through a descriptor
// (the first one, where standard input was closed) or, with no descriptor to spare, by its path, which is
// named as it is even where it holds what a descriptor's path looks like. Where the descriptor's path cannot
// be read back, or reads as no characters, the loader's message stays as it names that path.
TEST_P(MissingFunctions, NameTheFileLoaded) {
#if defined(NOLVET_SANITIZE)
  if (GetParam().fewDescriptors) GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
#endif
  Scratch scratch;
  const fs::path folder = scratch.folder / "proc/self/fd/0/proc/self/fd/1";
  const fs::path copy = folder / "libtelquar8.so";
  fs::create_directories(folder);
  fs::copy_file(std::string(NOLVET_PARTIAL_LIBRARIES_DIR) + "/without-LibVersion/libtelquar8.so", copy);
  std::vector<std::string> environment{GetParam().environment};
  if (GetParam().readLink != nullptr)
    environment.push_back(std::string("NOLVET_PROBE_READLINK=") + GetParam().readLink + "=4096");
  const nolvet::testing::Outcome outcome = Bind(folder / "probe", scratch.folder / "cwd", environment);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  const std::string named = GetParam().readLink != nullptr ? std::string("/proc/self/fd/0") : copy.string();
  EXPECT_THAT(outcome.out, StartsWith("Error 453 - Can't find DLL entry point LibVersion in telquar8.dll: " +
                                      named + ": undefined symbol: LibVersion\n"));
}

INSTANTIATE_TEST_SUITE_P(SystemServices, MissingFunctions,
                         ::testing::Values(MissingCase{"ThroughTheFirstDescriptor",
                                                       "NOLVET_PROBE_LOWEST_FREE=0", false},
                                           MissingCase{"ByItsPath", "NOLVET_PROBE_FILES=4", true},
                                           MissingCase{"ThroughADescriptorWhosePathReadsAsNothing",
                                                       "NOLVET_PROBE_LOWEST_FREE=0", false, "0"},
                                           MissingCase{"ThroughADescriptorWhosePathCannotBeRead",
                                                       "NOLVET_PROBE_LOWEST_FREE=0", false, "13"}),
                         nolvet::testing::NamedByRow());

}  // namespace
