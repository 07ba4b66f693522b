// SystemTests.cpp: how the Linux services find the library, driven through the system probe
// (SystemProbe.cpp) copied alone into a folder of the test's own: the program's own copy beside it, however
// long its path, with no memory left and in the root folder, and the folders of the loader's search that
// the program looks at before the loader has them. The probe prints what the binding gave and the
// descriptors it left open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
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
};

struct OwnCopy {
  const char* name;
  size_t pathLength;  // of the program's path; 0 for a short one
  bool withoutMemory;
  void (*make)(const fs::path& file);  // nullptr: no copy
  Verdict verdict;
};

void PrintTo(const OwnCopy& own, std::ostream* out) { *out << own.name; }

struct OwnCopies : ::testing::TestWithParam<OwnCopy> {};

// The copy beside the program comes first, and a copy that is there is the outcome, marked as a file found.
// The path is built on the stack while it leaves room there for the copy's name after the folder (a
// program's path of 240 characters), and on the heap past that, as far as the longest path the kernel
// gives (4095): without memory, a longer path is no path, and the loader's search has the bare name.
TEST_P(OwnCopies, AreFoundBesideTheProgram) {
  const OwnCopy& own = GetParam();
#if defined(NOLVET_SANITIZE)
  if (own.withoutMemory) GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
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
  if (own.withoutMemory) environment.push_back("NOLVET_PROBE_MEMORY=none");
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
    case Verdict::kSearched:
      EXPECT_THAT(outcome.out,
                  AllOf(StartsWith(kNotLoaded), Not(HasSubstr(copy.string())), EndsWith("\nnot found\n0\n")));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SystemServices, OwnCopies,
    ::testing::Values(OwnCopy{"ADamagedOne", 0, false, MakeFolder, Verdict::kRefused},
                      OwnCopy{"OneTheLoaderRefuses", 0, false, MakeText, Verdict::kLoaderRefused},
                      OwnCopy{"ASoundOne", 0, false, MakeLibrary, Verdict::kLoaded},
                      OwnCopy{"None", 0, false, nullptr, Verdict::kSearched},
                      OwnCopy{"AtTheLongestPath", 4095, false, MakeFolder, Verdict::kRefused},
                      OwnCopy{"OnTheStackWithoutMemory", 240, true, MakeFolder, Verdict::kRefused},
                      OwnCopy{"PastTheStackWithoutMemory", 241, true, MakeFolder, Verdict::kSearched}),
    nolvet::testing::NamedByRow());

// A program at the top of the root folder looks for its copy there too.
TEST(SystemServices, AProgramInTheRootFolderLooksForItsCopyThere) {
  Scratch scratch;
  fs::create_directory(scratch.folder / "root");
  const nolvet::testing::Outcome outcome =
      Bind({"/bin/sh", NOLVET_PRIVATE_DEV, "none", "/bin/sh", NOLVET_ROOT_FOLDER,
            (scratch.folder / "root").string(), NOLVET_SYSTEM_PROBE, "libtelquar8.so"},
           scratch.folder, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  if (outcome.ExitedWith(77)) GTEST_SKIP() << "no mount namespace here for a root folder of the test's own";
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe() << outcome.err;
  EXPECT_EQ(outcome.out, Refused("/libtelquar8.so") + "found\n0\n");
}

// --- The folders of the loader's search ---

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

// The program looks at each folder of LD_LIBRARY_PATH that it can name as the loader does, up to the first
// file there, and refuses that file when it is damaged; a folder named through the loader's tokens, or too
// long for a path with the library's name, is the loader's to look at.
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
    ::testing::Values(SearchCase{"AnEmptyOneIsTheCurrentFolder",
                                 [](const fs::path& folder) {
                                   MakeFolder(folder / "cwd" / "libtelquar8.so");
                                   return Scene{(folder / "missing").string() + "::" + NOLVET_LIBRARY_DIR,
                                                Refused("./libtelquar8.so")};
                                 }},
                      // The current folder holds the token's folder as written, with a damaged file there.
                      SearchCase{
                          "OneNamedThroughATokenIsTheLoaders",
                          [](const fs::path& folder) {
                            fs::create_directories(folder / "cwd" / "$ORIGIN" / "search" / "libtelquar8.so");
                            fs::create_directory(folder / "search");
                            MakeLibrary(folder / "search" / "libtelquar8.so");
                            return Scene{"$ORIGIN/search", std::string(NOLVET_LIBRARY_VERSION) + "\n0\n"};
                          }},
                      SearchCase{"TheLongestThatLeavesRoomForTheName",
                                 [](const fs::path& folder) {
                                   const fs::path longest = PathOfLength(folder, 4080);
                                   fs::create_directories(longest / "libtelquar8.so");
                                   return Scene{longest.string(), Refused(longest / "libtelquar8.so")};
                                 }},
                      SearchCase{"OneTooLongForTheNameIsPassedOver",
                                 [](const fs::path& folder) {
                                   fs::create_directories(folder / "search" / "libtelquar8.so");
                                   return Scene{PathOfLength(folder, 4081).string() + ":" +
                                                    (folder / "search").string(),
                                                Refused(folder / "search" / "libtelquar8.so")};
                                 }}),
    nolvet::testing::NamedByRow());

}  // namespace
