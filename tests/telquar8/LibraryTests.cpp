// LibraryTests.cpp: the shared object itself: its version, its exports and what it needs to load.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "telquar8.h"
#include "tests/support/CallNames.h"

namespace {

std::string LibraryPath() {
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("libtelquar8.so") == std::string::npos) return 0;
        *static_cast<std::string*>(found) = name;
        return 1;
      },
      &path);
  return path;
}

// The lines a tool prints about the library, or nothing when the tool cannot be run.
std::vector<std::string> ToolLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen((command + " '" + LibraryPath() + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
  if (pclose(pipe) != 0) lines.clear();
  return lines;
}

TEST(Library, VersionIsAtLeastTheOneTheProgramWants) { EXPECT_GE(LibVersion(), 119); }

TEST(Library, ExportsExactlyTheTenFunctions) {
  ASSERT_FALSE(LibraryPath().empty());
  const std::vector<std::string> lines = ToolLines("nm -D --defined-only");
  if (lines.empty()) GTEST_SKIP() << "nm is not available";
  std::set<std::string> exported;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) exported.insert(name);
  }
  std::set<std::string> ten;
  for (int call = 0; call < nolvet::kLibraryCalls; ++call)
    ten.insert(nolvet::testing::NameOf(static_cast<nolvet::Call>(call)));
  EXPECT_EQ(exported, ten);
}

// The program may run where libstdc++ and libgcc_s are absent, so the library needs the C library alone.
TEST(Library, NeedsOnlyTheCLibrary) {
  ASSERT_FALSE(LibraryPath().empty());
  const std::vector<std::string> lines = ToolLines("readelf -d");
  if (lines.empty()) GTEST_SKIP() << "readelf is not available";
  int needed = 0;
  for (const std::string& line : lines) {
    const auto open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    ++needed;
    const auto start = line.find('[');
    const std::string name = line.substr(start + 1, line.find(']') - start - 1);
    const bool allowed = name.rfind("libc.so", 0) == 0 || name.rfind("ld-linux", 0) == 0 ||
                         name.find("san.so") != std::string::npos;  // a sanitizer build adds its runtime
    EXPECT_TRUE(allowed) << "needs " << name;
  }
  EXPECT_GE(needed, 1);
}

}  // namespace
