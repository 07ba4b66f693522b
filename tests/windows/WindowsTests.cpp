// WindowsTests.cpp: the Windows build (nolvet.exe and telquar8.dll) run under Wine as a web server would
// run it, and its resources read back from the .exe. Wine's eventlog channel shows each event-log entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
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

// Runs argv with the given extra environment, standard input from /dev/null, and both outputs read whole
// (through files, so neither pipe can fill while the other is waited on).
Outcome RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                   const fs::path& folder = fs::current_path()) {
  char outName[] = "/tmp/nolvet-win-out-XXXXXX";
  char errName[] = "/tmp/nolvet-win-err-XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    freopen("/dev/null", "r", stdin);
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

Outcome RunUnderWine(const fs::path& folder, const std::string& debugChannels = "-all") {
  return RunProcess({NOLVET_WINE, "nolvet.exe"},
                    {std::string("WINEPREFIX=") + NOLVET_WINEPREFIX, "WINEDEBUG=" + debugChannels}, folder);
}

bool ExitedWith(const Outcome& outcome, int code) {
  return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

// The page with what differs between runs blanked: the letters' colours and the date.
std::string Comparable(const std::string& page) {
  static const std::regex colour("<font color=\"#[0-9A-F]{6}\">");
  static const std::regex date("the date is [^<]*<");
  return std::regex_replace(std::regex_replace(page, colour, "<font color=\"#RRGGBB\">"), date,
                            "the date is DATE<");
}

struct Entry {
  std::string level;  // "err" for the error type, "trace" for information
  std::string text;
};

// Wine writes each entry as `0024:err:eventlog:ReportEventW L"..."`, with C escapes in the text.
std::vector<Entry> EventLogEntries(const std::string& trace) {
  static const std::regex line("^[0-9a-f]+:(err|warn|trace):eventlog:ReportEventW L\"(.*)\"$");
  std::vector<Entry> entries;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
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
    entries.push_back({match[1], plain});
  }
  return entries;
}

const fs::path kBuild = NOLVET_WINDOWS_BUILD;

TEST(WindowsProgram, WritesThePageOfTheLinuxBuild) {
  const Outcome windows = RunUnderWine(kBuild);
  const Outcome linux = RunProcess({NOLVET_EXECUTABLE});
  EXPECT_TRUE(ExitedWith(windows, 0));
  EXPECT_THAT(windows.out, StartsWith("Content-Type: text/html\n\n"));
  EXPECT_THAT(windows.out, EndsWith("</body></html>\n"));
  EXPECT_EQ(Comparable(windows.out), Comparable(linux.out));
  EXPECT_NE(Comparable(windows.out), windows.out);  // the letters did get colours and the footer a date
}

TEST(WindowsProgram, WithoutTheLibraryWritesNothingAndLogsBothStartUpErrors) {
  char folderTemplate[] = "/tmp/nolvet-win-alone-XXXXXX";
  const fs::path folder = mkdtemp(folderTemplate);
  fs::copy_file(kBuild / "nolvet.exe", folder / "nolvet.exe");
  const Outcome outcome = RunUnderWine(folder, "-all,+eventlog");
  fs::remove_all(folder);
  EXPECT_TRUE(ExitedWith(outcome, 1));
  EXPECT_EQ(outcome.out, "");
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 2u) << outcome.err;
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
  const Outcome outcome = RunUnderWine(kBuild / "without-date", "-all,+eventlog");
  EXPECT_TRUE(ExitedWith(outcome, 0));
  const std::vector<Entry> entries = EventLogEntries(outcome.err);
  ASSERT_EQ(entries.size(), 1u) << outcome.err;
  EXPECT_EQ(entries[0].level, "trace");
  EXPECT_THAT(entries[0].text,
              StartsWith("\r\nError:453 (Can't find DLL entry point PHPDateNow in telquar8.dll: "));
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

TEST(WindowsProgram, CarriesItsVersionRecord) {
  const Outcome extracted =
      RunProcess({NOLVET_WRESTOOL, "--extract", "--raw", "--type=16", (kBuild / "nolvet.exe").string()});
  ASSERT_TRUE(ExitedWith(extracted, 0)) << extracted.err;
  const VersionNode root = ParseVersionNode(Bytes(extracted.out), 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // The fixed part: signature, structure version, then file and product versions as 1.0 and 0.0 halves.
  ASSERT_GE(root.value.size(), 24u);
  const std::vector<uint8_t> fixed(root.value.begin(), root.value.begin() + 24);
  EXPECT_THAT(fixed, ElementsAre(0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00,    //
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,    // file 1.0.0.0
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00));  // product 1.0.0.0
  std::map<std::string, std::string> strings;
  for (const VersionNode& block : root.children) {
    if (block.key != "StringFileInfo") continue;
    for (const VersionNode& table : block.children)
      for (const VersionNode& value : table.children) strings[value.key] = value.text;
  }
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "None"},    {"FileVersion", "1.0.0.0"},
      {"InternalName", "nolvet"}, {"OriginalFilename", "nolvet.exe"},
      {"ProductName", "nolvet"},  {"ProductVersion", "1.0.0.0"}};
  EXPECT_EQ(strings, expected);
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
