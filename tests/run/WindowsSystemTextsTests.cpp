// WindowsSystemTextsTests.cpp: the text work of the Windows services, on every system: the system's message
// shaped from its raw table text, the PATH list cut to its fully qualified entries, and the program's
// folder cut from its path. Every expected text is written out here.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/SystemTexts.h"
#include "tests/support/TestNames.h"

namespace nolvet::system {
namespace {

using nolvet::testing::operator<<;

constexpr size_t kMessageRoom = 2047;

std::string Shaped(std::string_view raw, std::string_view file = "telquar8.dll", unsigned long code = 193) {
  SystemMessage message;
  message.Shape(raw, file, code);
  return std::string(message.View());
}

struct MessageCase {
  const char* name;
  std::string raw;
  std::string file;
  unsigned long code;
  std::string shaped;
};

struct Messages : ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, AreShapedFromTheSystemsTableText) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(Shaped(c.raw, c.file, c.code), c.shaped);
}

const std::string kDll = "telquar8.dll";

INSTANTIATE_TEST_SUITE_P(
    Escapes, Messages,
    ::testing::Values(
        MessageCase{"PlainText", "Access is denied.", kDll, 5, "Access is denied."},
        MessageCase{"InsertAtTheStart", "%1 is not a valid Win32 application.\r\n", kDll, 193,
                    "telquar8.dll is not a valid Win32 application."},
        MessageCase{"InsertAtTheEnd", "Cannot open %1", kDll, 2, "Cannot open telquar8.dll"},
        MessageCase{"InsertOfAnyNumber", "%9 and %2 and %1", "x.dll", 2, "x.dll and x.dll and x.dll"},
        MessageCase{"DigitsAfterTheInsertAreItsNumber", "[%10][%19][%123]", "f", 2, "[f][f][f]"},
        MessageCase{"ColonAfterTheInsertStays", "%1:%9/", "f", 2, "f:f/"},
        MessageCase{"NumberAtTheEnd", "see %12", "f", 2, "see f"},
        MessageCase{"MarkLaterInTheText", "%1 done! Really!", "f", 2, "f done! Really!"},
        MessageCase{"PrintfForm", "The file %1!s! was not found.", kDll, 2,
                    "The file telquar8.dll was not found."},
        MessageCase{"PrintfFormAfterDigits", "%12!d!x", "f", 2, "fx"},
        MessageCase{"PrintfFormEndsAtItsSecondMark", "%1!s!!", "f", 2, "f!"},
        MessageCase{"EmptyPrintfForm", "%1!!x", "f", 2, "fx"},
        MessageCase{"UnclosedPrintfFormStaysText", "%1!s and more", "f", 2, "f!s and more"},
        MessageCase{"MarkAtTheEnd", "see %1!", "f", 2, "see f!"},
        MessageCase{"LineBreaksAndEndBecomeSpaces", "a%nb%rc%0d", kDll, 2, "a b c d"},
        MessageCase{"Tab", "a%tb%t", kDll, 2, "a\tb\t"},
        MessageCase{"Percent", "100%% sure, %%1 stays", kDll, 2, "100% sure, %1 stays"},
        MessageCase{"OtherEscapesAreTheirCharacter", "%.%!%x%:%/%a", kDll, 2, ".!x:/a"},
        MessageCase{"LoneTrailingPercent", "50%", kDll, 2, "50%"},
        MessageCase{"PercentAlone", "%", kDll, 2, "%"},
        MessageCase{"TrailingBlanksAndLineEndsTrimmed", "text \r\n \n\r", kDll, 2, "text"},
        MessageCase{"TrailingEscapesTrimmed", "text%n%r%0 ", kDll, 2, "text"},
        MessageCase{"LeadingBlanksAndInnerLineEndsStay", "  a\r\nb", kDll, 2, "  a\r\nb"},
        MessageCase{"TrailingTabStays", "a\t", kDll, 2, "a\t"},
        MessageCase{"EmptyFileInsert", "%1 x", "", 2, " x"},
        MessageCase{"EmptyMessage", "", kDll, 193, "system error 193"},
        MessageCase{"OnlyLineEnds", "\r\n", kDll, 0, "system error 0"},
        MessageCase{"OnlyEscapesThatTrim", "%n%r%0 ", kDll, 1157, "system error 1157"},
        MessageCase{"EmptyInsertAlone", "%1\r\n", "", 4294967295UL, "system error 4294967295"}),
    nolvet::testing::NamedByRow());

// The message is cut at its room: the escapes and inserts as shaped up to there, and what is left trimmed
// as any end is.
TEST(SystemMessage, IsCutAtItsRoom) {
  const std::string full(kMessageRoom, 'a');
  const struct {
    std::string raw;
    std::string shaped;
  } cases[] = {
      {full, full},
      {full + "b", full},
      {std::string(kMessageRoom - 1, 'a') + "bc", std::string(kMessageRoom - 1, 'a') + "b"},
      {std::string(2040, 'a') + "%1tail", std::string(2040, 'a') + "telquar"},
      {std::string(2035, 'a') + "%1tail", std::string(2035, 'a') + "telquar8.dll"},
      {std::string(2034, 'a') + "%1tail", std::string(2034, 'a') + "telquar8.dllt"},
      {std::string(kMessageRoom - 1, 'a') + "%%%%", std::string(kMessageRoom - 1, 'a') + "%"},
      {std::string(kMessageRoom - 1, 'a') + " bbb", std::string(kMessageRoom - 1, 'a')},
      {std::string(kMessageRoom - 2, 'a') + "%n%nb", std::string(kMessageRoom - 2, 'a')},
      {std::string(5000, 'a'), full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.size());
    EXPECT_EQ(Shaped(c.raw), c.shaped);
  }
}

// The PATH list as the buffer holds it: its characters, then room that the call ends with a NUL. What
// follows the list there is separators, which would make an entry of any that ran into it.
struct PathCase {
  const char* name;
  std::wstring path;
  std::wstring kept;
};

struct PathLists : ::testing::TestWithParam<PathCase> {};

TEST_P(PathLists, KeepOnlyTheFullyQualifiedEntriesInTheirOrder) {
  const PathCase& c = GetParam();
  std::vector<wchar_t> buffer(c.path.begin(), c.path.end());
  buffer.resize(c.path.size() + 8, L'\\');
  ASSERT_TRUE(KeepFullyQualified(buffer.data(), c.path.size(), buffer.size()));
  const size_t end = std::wstring_view(buffer.data(), c.path.size() + 1).find(L'\0');
  ASSERT_NE(end, std::wstring_view::npos) << "no NUL ends the list";
  EXPECT_EQ(std::wstring(buffer.data(), end), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PathLists,
    ::testing::Values(PathCase{"AllQualified", L"C:\\windows\\system32;C:\\windows",
                               L"C:\\windows\\system32;C:\\windows"},
                      PathCase{"RelativeOnesDropped", L".;lib;.\\lib;..\\x;C:\\bin", L"C:\\bin"},
                      PathCase{"OrderKept", L"D:\\x;.;C:\\y;bin;E:\\z", L"D:\\x;C:\\y;E:\\z"},
                      PathCase{"NoneKept", L".;lib", L""},
                      PathCase{"EmptyEntries", L";;C:\\a;;;D:\\b;", L"C:\\a;D:\\b"},
                      PathCase{"OnlySeparators", L";;;", L""},
                      PathCase{"ForwardSlashes", L"C:/a;c:/;//server/share;\\/x;/\\y",
                               L"C:/a;c:/;//server/share;\\/x;/\\y"},
                      PathCase{"DriveWithoutSeparator", L"C:x;C:lib;C;C:", L""},
                      PathCase{"DriveAloneWithSeparator", L"C:\\;C:/", L"C:\\;C:/"},
                      PathCase{"LettersAtTheEdges", L"a:\\;z:\\;A:\\;Z:\\", L"a:\\;z:\\;A:\\;Z:\\"},
                      PathCase{"NeighboursOfTheLetters", L"@:\\;[:\\;`:\\;{:\\;0:\\;9:\\;::\\", L""},
                      PathCase{"ColonNotSecond", L"\\:\\;CC:\\", L""},
                      PathCase{"Shares", L"\\\\server\\share;\\\\;\\\\s", L"\\\\server\\share;\\\\;\\\\s"},
                      PathCase{"OneSlash", L"\\windows;/usr;\\;/", L""},
                      PathCase{"QuotedKeptAsWritten", L"\"C:\\a dir\";\"\\\\srv\\x\";\"lib\"",
                               L"\"C:\\a dir\";\"\\\\srv\\x\""},
                      PathCase{"QuotedWithoutSeparator", L"\"C:x\";\";\"C:", L""},
                      PathCase{"QuoteOnlyAtTheStart", L"x\"C:\\;\"\"C:\\", L""},
                      PathCase{"QuotedShortest", L"\"C:\\;\"\\\\", L"\"C:\\;\"\\\\"},
                      PathCase{"QuotedShareOneSlash", L"\"\\\\\";\"\\s\";\"\\", L"\"\\\\\""}),
    nolvet::testing::NamedByRow());

TEST(PathList, NoListOrACutOneIsLeftAsItIs) {
  for (const size_t length : {size_t{0}, size_t{16}, size_t{17}}) {
    SCOPED_TRACE(length);
    std::wstring buffer = L".;lib;C:\\a;bin;";  // 15 characters and its NUL: 16 in all
    const std::wstring before = buffer;
    EXPECT_FALSE(KeepFullyQualified(buffer.data(), length, before.size() + 1));
    EXPECT_EQ(buffer, before);
  }
  std::wstring buffer = L".;lib;C:\\a;bin;";
  EXPECT_TRUE(KeepFullyQualified(buffer.data(), buffer.size(), buffer.size() + 1));
  EXPECT_EQ(std::wstring(buffer.c_str()), L"C:\\a");
}

// Only the first `length` characters are the list: what follows in the buffer is never an entry.
TEST(PathList, EndsAtItsLength) {
  std::wstring buffer = L"C:\\a;D:\\b";
  ASSERT_TRUE(KeepFullyQualified(buffer.data(), 6, buffer.size() + 1));
  EXPECT_EQ(std::wstring(buffer.c_str()), L"C:\\a");
}

struct FolderCase {
  const char* name;
  std::wstring path;
  std::wstring folder;
};

struct ProgramFolders : ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolders, EndBeforeTheLastSeparator) {
  const FolderCase& c = GetParam();
  EXPECT_EQ(c.path.substr(0, FolderLength(c.path.data(), c.path.size(), c.path.size() + 1)), c.folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramFolders,
                         ::testing::Values(FolderCase{"Backslashes", L"C:\\Program Files\\nolvet\\nolvet.exe",
                                                      L"C:\\Program Files\\nolvet"},
                                           FolderCase{"ForwardSlash", L"Z:\\a/b/nolvet.exe", L"Z:\\a/b"},
                                           FolderCase{"BackslashLast", L"Z:/a/b\\nolvet.exe", L"Z:/a/b"},
                                           FolderCase{"DriveRoot", L"C:\\nolvet.exe", L"C:"},
                                           FolderCase{"TrailingSeparator", L"C:\\a\\", L"C:\\a"},
                                           FolderCase{"SeparatorFirst", L"\\nolvet.exe", L""},
                                           FolderCase{"NoSeparator", L"nolvet.exe", L""},
                                           FolderCase{"Empty", L"", L""}),
                         nolvet::testing::NamedByRow());

TEST(ProgramFolder, IsEmptyWhenThePathWasCutAndEndsAtItsLength) {
  const std::wstring path = L"C:\\a\\b\\nolvet.exe";
  EXPECT_EQ(FolderLength(path.data(), path.size(), path.size()), 0u);
  EXPECT_EQ(FolderLength(path.data(), path.size() + 1, path.size()), 0u);
  EXPECT_EQ(FolderLength(path.data(), 6, path.size() + 1), 4u);  // "C:\a\b": its folder is "C:\a"
}

}  // namespace
}  // namespace nolvet::system
