// TextTests.cpp: the text types: a short text, the building block of the texts built in place and its two
// appends, a line joined from its pieces, how long the run's error's description may be, and the line of
// standard error that an entry becomes when the log cannot take it.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/EntryLine.h"
#include "platform/RunError.h"
#include "platform/Text.h"
#include "platform/TextRoom.h"
#include "tests/support/AskedSizes.h"
#include "tests/support/GuardedPages.h"
#include "tests/support/Process.h"
#include "tests/support/TestNames.h"
#include "tests/support/WithoutMemory.h"

namespace nolvet {
namespace {

// A short text keeps what it is given up to its room, and nothing of what passes it.
TEST(ShortTextTest, KeepsUpToItsRoom) {
  const std::string source(40, 'x');
  for (std::size_t length = 0; length <= source.size(); ++length) {
    const ShortText text(source.c_str(), length);
    ASSERT_EQ(text.View().size(), length < ShortText::kRoom ? length : ShortText::kRoom);
  }
  EXPECT_EQ(ShortText('A').View(), "A");
  EXPECT_EQ(ShortText().View(), "");
}

// Runs `body` in a child whose heap can grant nothing more.
template <typename Body>
testing::Outcome WithoutMemory(Body body) {
  testing::Launch launch;
  launch.body = [&body] { return testing::TakeAllMemory() ? body() : 100; };
  return testing::RunAndWait(launch);
}

// The building block's two ways in, each given "abc" in a room of 8 characters, with memory and in a child
// whose heap can grant nothing more: the append that grows or fails adds all of its pieces or, false,
// nothing; the cut append stops exactly at its limit, or at the room there is when the limit passes it and
// no memory is left.
struct AppendCase {
  const char* name;
  bool (*append)(TextSpace& text);  // true from a cut append
  const char* withMemory;
  const char* withoutMemory;
  bool appendedWithoutMemory;
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

struct Appends : ::testing::TestWithParam<AppendCase> {};

TEST_P(Appends, AddWhatTheirRuleLets) {
  const AppendCase& c = GetParam();
  {
    TextRoom<8> text;
    ASSERT_TRUE(text.Append("abc"));
    EXPECT_TRUE(c.append(text));
    EXPECT_EQ(text.View(), c.withMemory);
    EXPECT_STREQ(text.c_str(), c.withMemory);
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const testing::Outcome run = WithoutMemory([&c] {
    TextRoom<8> text;
    if (!text.Append("abc")) return 3;
    if (c.append(text) != c.appendedWithoutMemory) return 4;
    if (std::strlen(text.c_str()) != text.Length()) return 5;
    return write(1, text.c_str(), text.Length()) == static_cast<ssize_t>(text.Length()) ? 0 : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.out, c.withoutMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Appends,
    ::testing::Values(AppendCase{"GrowOrFailFillingTheRoom",
                                 [](TextSpace& room) { return room.Append("de", std::string_view("fgh")); },
                                 "abcdefgh", "abcdefgh", true},
                      AppendCase{"GrowOrFailOnePast",
                                 [](TextSpace& room) { return room.Append("de", std::string_view("fghi")); },
                                 "abcdefghi", "abc", false},
                      AppendCase{"CutAtALimitInTheRoom",
                                 [](TextSpace& room) {
                                   room.AppendCut(5, {"de", "fgh"});
                                   return true;
                                 },
                                 "abcde", "abcde", true},
                      AppendCase{"CutAtALimitPastTheRoom",
                                 [](TextSpace& room) {
                                   room.AppendCut(12, {"defg", "hijklmn"});
                                   return true;
                                 },
                                 "abcdefghijkl", "abcdefgh", true},
                      // No block can hold the limit: cut at the room there is, as without memory.
                      AppendCase{"CutAtALimitPastAnyObject",
                                 [](TextSpace& room) {
                                   room.AppendCut(SIZE_MAX, {"de", "fgh"});
                                   return true;
                                 },
                                 "abcdefgh", "abcdefgh", true},
                      // A library's text that it did not give: an empty piece that points nowhere.
                      AppendCase{"CutWithPiecesThatPointNowhere",
                                 [](TextSpace& room) {
                                   room.AppendCut(5, {std::string_view(), "de", std::string_view()});
                                   return true;
                                 },
                                 "abcde", "abcde", true},
                      AppendCase{"CutBelowTheText",
                                 [](TextSpace& room) {
                                   room.AppendCut(2, {"de"});
                                   return true;
                                 },
                                 "abc", "abc", true}),
    nolvet::testing::NamedByRow());

// Without memory, a line joins as long as it fits the room in place (159 characters), fixed texts and run
// time texts alike; one character more is out of memory and adds nothing.
struct JoinCase {
  const char* name;
  bool (*join)(JoinedText& line, RunError& error);
  bool joined;
  std::string line;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

// The pieces, filled before the heap runs out: fixed texts of 100, 59 and 60 characters, and 159 of a text
// made at run time.
char gFixed100[101];
char gFixed59[60];
char gFixed60[61];
char gMade[160];

class JoinWithoutMemory : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinWithoutMemory, FitsTheRoomInPlaceOrAddsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  std::memset(gFixed100, 'a', 100);
  std::memset(gFixed59, 'b', 59);
  std::memset(gFixed60, 'c', 60);
  std::memset(gMade, 'd', 159);
  const JoinCase& c = GetParam();
  const testing::Outcome run = WithoutMemory([&c] {
    JoinedText line;
    RunError error;
    const bool joined = c.join(line, error);
    if (joined != c.joined || (!joined && error.Number() != kErrOutOfMemory)) return 3;
    const std::size_t length = std::strlen(line.c_str());
    return write(1, line.c_str(), length) == static_cast<ssize_t>(length) ? 0 : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.out, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JoinWithoutMemory,
    ::testing::Values(
        JoinCase{"Short", [](JoinedText& l, RunError& e) { return l.Join(e, "ab", std::string_view("cd")); },
                 true, "abcd"},
        JoinCase{"FixedTextsFillingTheRoom",
                 [](JoinedText& l, RunError& e) { return l.Join(e, gFixed100, gFixed59); }, true,
                 std::string(100, 'a') + std::string(59, 'b')},
        JoinCase{"FixedTextsOnePast",
                 [](JoinedText& l, RunError& e) { return l.Join(e, gFixed100, gFixed60); }, false, ""},
        JoinCase{"MadeTextFillingTheRoom",
                 [](JoinedText& l, RunError& e) { return l.Join(e, std::string_view(gMade, 159)); }, true,
                 std::string(159, 'd')},
        JoinCase{"MadeTextOnePast",
                 [](JoinedText& l, RunError& e) { return l.Join(e, std::string_view(gMade, 159), "e"); },
                 false, ""}),
    nolvet::testing::NamedByRow());

// `count` pieces of `length` characters and one of `rest`; none of them is read.
template <size_t... index>
bool JoinLongPieces(JoinedText& line, RunError& error, size_t length, size_t rest,
                    std::index_sequence<index...>) {
  static const char block[1] = {};
  const std::string_view piece(block, length);
  return line.Join(error, (static_cast<void>(index), piece)..., std::string_view(block, rest));
}

// Pieces past what any object can hold are out of memory and add nothing: each as long as a line may be,
// with a sum past any object whose double wraps to a few hundred bytes, which a careless spill would take
// and then overrun; and each a little longer, with a sum that wraps to three characters, which a careless
// check would copy to the room in place.
TEST(JoinedTextTest, PiecesSummingPastAnyObjectAreOutOfMemoryAndAddNothing) {
  constexpr size_t kLongerPiece = PTRDIFF_MAX / 63;
  for (const auto& [length, rest, wraps] : {std::tuple{size_t{PTRDIFF_MAX / 64}, size_t{164}, false},
                                            std::tuple{kLongerPiece, 3 - 126 * kLongerPiece, true}}) {
    JoinedText line;
    RunError error;
    ASSERT_TRUE(line.Join(error, "ab"));
    EXPECT_FALSE(wraps ? JoinLongPieces(line, error, length, rest, std::make_index_sequence<126>())
                       : JoinLongPieces(line, error, length, rest, std::make_index_sequence<64>()))
        << length;
    EXPECT_EQ(error.Number(), kErrOutOfMemory);
    EXPECT_STREQ(line.c_str(), "ab");
  }
}

// A text reads as the empty text before anything is appended and once cleared, whatever its room held.
TEST(TextRoomTest, ReadsEmptyWhenNewAndOnceCleared) {
  alignas(TextRoom<15>) unsigned char place[sizeof(TextRoom<15>)];
  std::memset(place, 'x', sizeof place);
  auto* text = new (place) TextRoom<15>;
  EXPECT_STREQ(text->c_str(), "");
  ASSERT_TRUE(text->Append(std::string_view("abcdef")));
  text->Clear();
  EXPECT_STREQ(text->c_str(), "");
  EXPECT_EQ(text->Length(), 0u);
  text->~TextRoom<15>();
}

// A copy would share the block that the text gives back.
static_assert(!std::is_copy_constructible_v<TextRoom<8>> && !std::is_copy_assignable_v<TextRoom<8>>);

// Each append that passes the room moves the text to a block twice what it then needs: as much room again.
TEST(TextRoomTest, GrowsToTwiceWhatItThenNeeds) {
  TextRoom<8> text;
  std::string joined = "abc";
  ASSERT_TRUE(text.Append("abc"));
  for (const std::string& piece : {std::string(6, 'x'), std::string(10, 'y'), std::string(40, 'z')}) {
    ASSERT_GT(piece.size(), text.Room());
    ASSERT_TRUE(text.Append(std::string_view(piece)));
    joined += piece;
    EXPECT_EQ(text.View(), joined);
    EXPECT_EQ(text.Room(), joined.size());
  }
}

#if defined(NOLVET_TESTS_SEE_BLOCKS)
// The blocks a text takes on the heap, by the sizes asked of malloc: twice what the text then needs and a
// place for its NUL, at each growth; an error's long description its whole room at once.
TEST(TextRoomTest, AsksForBlocksOfTwiceWhatItNeedsAndItsNul) {
  const std::string piece(200, 'x');
  AskedSizes seen;
  {
    JoinedText line;
    RunError error;
    askedSizes = &seen;
    const bool joined = line.Join(error, std::string_view(piece)) &&
                        line.Join(error, std::string_view(piece), std::string_view(piece));
    static_cast<void>(RaiseLibraryNotLoaded(error, "telquar8.dll", piece, piece));
    askedSizes = nullptr;
    EXPECT_TRUE(joined);
  }
  EXPECT_EQ(seen.List(),
            (std::vector<std::size_t>{2 * 200 + 1, 2 * 600 + 1, RunError::kDescriptionRoom + 1}));
}
#endif

// A text that spilled to the heap gives its block back when it is dropped, a line grown twice as well.
TEST(TextRoomTest, ASpilledTextGivesItsBlockBackWhenDropped) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own count; its leak check holds this there";
#endif
  const std::string longText(9000, 'x');
  const std::size_t before = mallinfo2().uordblks;
  {
    const EntryLine line(longText.c_str());
    JoinedText joined;
    RunError error;
    ASSERT_TRUE(joined.Join(error, std::string_view(longText)));
    ASSERT_TRUE(joined.Join(error, std::string_view(longText), std::string_view(longText)));
    ASSERT_GT(mallinfo2().uordblks, before);
  }
  EXPECT_EQ(mallinfo2().uordblks, before);
}

// True when `text` lies within `owner`'s own bytes, in its room in place rather than on the heap.
template <typename Owner>
bool InPlace(const Owner& owner, std::string_view text) {
  const auto* begin = reinterpret_cast<const char*>(&owner);
  return text.data() >= begin && text.data() + text.size() <= begin + sizeof owner;
}

// A single character takes one place: the last one in place fills the room and stays there, the next moves
// the text to a block twice what it then needs.
TEST(TextRoomTest, ASingleCharacterTakesOnePlace) {
  TextRoom<4> text;
  ASSERT_TRUE(text.Append("abc"));
  ASSERT_TRUE(text.Append('d'));
  EXPECT_EQ(text.Room(), 0u);
  EXPECT_TRUE(InPlace(text, text.View()));
  ASSERT_TRUE(text.Append('e'));
  EXPECT_EQ(text.View(), "abcde");
  EXPECT_EQ(text.Room(), 5u);
}

// The common texts stay in their room in place: a short entry line, and an error whose description just
// fills the room the error keeps for it, take no block of the heap.
TEST(TextRoomTest, TextsThatFitTheirRoomStayInPlace) {
  const EntryLine line("Error 48 - no file");
  EXPECT_EQ(std::string_view(line.Data(), line.Size()), "nolvet: Error 48 - no file\n");
  EXPECT_TRUE(InPlace(line, {line.Data(), line.Size()}));
  RunError error;
  static_cast<void>(RaiseLibraryNotLoaded(
      error, "telquar8.dll",
      std::string(255 - std::string_view("Error in loading DLL telquar8.dll: ").size(), 'm')));
  EXPECT_EQ(error.Description().size(), 255u);
  EXPECT_TRUE(InPlace(error, error.Description()));
}

// A line that outgrows its room in place, and then its first block on the heap, keeps what it held at each
// move, and takes pieces up to the last place of its block, its NUL besides.
TEST(JoinedTextTest, KeepsWhatItHeldAsItGrowsAndFillsItsBlock) {
  JoinedText line;
  RunError error;
  std::string joined;
  // "ab" in place, then a block for 600, then one for 2040 that the last piece fills: a size to which
  // malloc's rounding adds no byte, so that a block short of the NUL's place spoils the heap there.
  for (const std::string& piece :
       {std::string("ab"), std::string(298, 'x'), std::string(720, 'y'), std::string(1020, 'z')}) {
    ASSERT_TRUE(line.Join(error, std::string_view(piece))) << piece.size();
    joined += piece;
    ASSERT_EQ(line.c_str(), joined) << piece.size();
  }
}

// Every length of a text made at run time, from none past the short pieces' moves to several rounds of the
// long pieces' loop, lands whole and in order between a fixed text and a single character, each of its
// characters distinct so that a move of the wrong size or place shows, and the NUL after it.
TEST(JoinedTextTest, PutsEveryLengthOfPieceWholeAndInOrder) {
  std::string source;
  for (char c = '!'; c <= '~'; ++c) source += c;
  for (std::size_t length = 0; length <= source.size(); ++length) {
    const std::string_view piece(source.data(), length);
    JoinedText line;
    RunError error;
    ASSERT_TRUE(line.Join(error, "<", piece, '"', piece, ">"));
    const std::string expected = "<" + std::string(piece) + "\"" + std::string(piece) + ">";
    ASSERT_EQ(std::string_view(line.c_str()), expected) << length;
  }
}

// The program's own count and copy of a text, each in a child, against unreadable pages: every length from
// none past the long copy's loop, read and written only within the text's own bytes.
TEST(TextInPlaceTest, CountsAndCopiesOnlyTheTextsOwnBytes) {
  const struct {
    const char* name;
    int (*check)();
  } rows[] = {
      {"count",
       [] { return testing::CountsWithinGuards([](const char* text) { return TextOf(text).size(); }); }},
      {"copy", [] { return testing::CopiesWithinGuards(CopyText); }},
  };
  for (const auto& row : rows) {
    testing::Launch launch;
    launch.timeLimit = std::chrono::seconds(20);
    launch.body = row.check;
    const testing::Outcome run = testing::RunAndWait(launch);
    EXPECT_TRUE(run.Succeeded()) << row.name << ": " << run.Describe();
  }
}

// A description longer than the error's room in place spills to the heap, and is cut at the error's own
// room there: 8191 characters, which a loader's message about the longest path takes with its sentence.
TEST(RunErrorTest, ALongDescriptionIsCutAtTheErrorsRoom) {
  const std::string message(9000, 'm');
  RunError error;
  EXPECT_FALSE(RaiseLibraryNotLoaded(error, "telquar8.dll", message));
  EXPECT_EQ(error.Number(), kErrLibraryNotLoaded);
  EXPECT_EQ(error.Description(), ("Error in loading DLL telquar8.dll: " + message).substr(0, 8191));
}

// Without memory for the heap's room the description is cut at the room in place, 255 characters.
TEST(RunErrorTest, WithoutMemoryALongDescriptionIsCutAtTheRoomInPlace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const std::string message(9000, 'm');
  const testing::Outcome run = WithoutMemory([&message] {
    RunError error;
    static_cast<void>(RaiseLibraryNotLoaded(error, "telquar8.dll", message));
    const std::string_view description = error.Description();
    return write(1, description.data(), description.size()) == static_cast<ssize_t>(description.size()) ? 0
                                                                                                        : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.out, ("Error in loading DLL telquar8.dll: " + message).substr(0, 255));
}

struct EntryLineCase {
  const char* name;
  std::string text;
  std::string line;
};

void PrintTo(const EntryLineCase& c, std::ostream* out) { *out << c.name; }

// `shown`, as the entry's line shows a byte, `count` times.
std::string Repeated(const char* shown, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += shown;
  return line;
}
std::string ShownBreaks(int count) { return Repeated("\\n", count); }
std::string ShownEscapes(int count) { return Repeated("\\x1b", count); }

struct EntryLines : ::testing::TestWithParam<EntryLineCase> {};

// One line whatever the entry holds: its line breaks and other control bytes shown, never made, the
// backslash doubled so that every escape reads one way, and a long entry kept whole.
TEST_P(EntryLines, KeepTheEntryWholeOnOneLine) {
  const EntryLine line(GetParam().text.c_str());
  EXPECT_EQ(std::string(line.Data(), line.Size()), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EntryLines,
    ::testing::Values(EntryLineCase{"Plain", "Error 48 - no file", "nolvet: Error 48 - no file\n"},
                      EntryLineCase{"LeadingCrLf", "\r\nDLL TELQUAR8.DLL is not installed or in the PATH",
                                    "nolvet: \\r\\nDLL TELQUAR8.DLL is not installed or in the PATH\n"},
                      EntryLineCase{"CrLfInTheMiddle", "found\r\nI want", "nolvet: found\\r\\nI want\n"},
                      EntryLineCase{"LoneBreaks", "a\nb\rc", "nolvet: a\\nb\\rc\n"},
                      // Every other control byte, the backslash that opens an escape, and what is none.
                      EntryLineCase{"TerminalEscape", "dir \x1b[31mred\x1b[0m",
                                    "nolvet: dir \\x1b[31mred\\x1b[0m\n"},
                      EntryLineCase{"EveryOtherControlByte", std::string("\x01\t\x0b\x0c\x1f\x7f", 6),
                                    "nolvet: \\x01\\x09\\x0b\\x0c\\x1f\\x7f\n"},
                      EntryLineCase{"Backslash", "C:\\dir\\n", "nolvet: C:\\\\dir\\\\n\n"},
                      EntryLineCase{"PrintableAndHighBytes", " ~\xc3\xa9\x80", "nolvet:  ~\xc3\xa9\x80\n"},
                      EntryLineCase{"Empty", "", "nolvet: \n"},
                      EntryLineCase{"LongerThanItsRoomInPlace", "\r\n" + std::string(9000, 'x'),
                                    "nolvet: \\r\\n" + std::string(9000, 'x') + "\n"},
                      EntryLineCase{"BreaksPastItsRoomInPlace", std::string(300, '\n'),
                                    "nolvet: " + ShownBreaks(300) + "\n"}),
    nolvet::testing::NamedByRow());

// Without memory for a longer line, the entry is cut at the room in place: 511 characters and its line
// feed, a shown line break never split in two.
class EntryLinesWithoutMemory : public ::testing::TestWithParam<EntryLineCase> {};

TEST_P(EntryLinesWithoutMemory, AreCutAtTheRoomInPlace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const std::string& text = GetParam().text;
  const testing::Outcome run = WithoutMemory([&text] {
    const EntryLine line(text.c_str());
    return write(1, line.Data(), line.Size()) == static_cast<ssize_t>(line.Size()) ? 0 : 2;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.out, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Texts, EntryLinesWithoutMemory,
                         ::testing::Values(EntryLineCase{"Long", "\r\n" + std::string(9000, 'x'),
                                                         "nolvet: \\r\\n" + std::string(499, 'x') + "\n"},
                                           EntryLineCase{"BreaksAtTheCut", std::string(300, '\n'),
                                                         "nolvet: " + ShownBreaks(251) + "\n"},
                                           EntryLineCase{"HexEscapesAtTheCut", "x" + std::string(300, '\x1b'),
                                                         "nolvet: x" + ShownEscapes(125) + "\n"}),
                         nolvet::testing::NamedByRow());

}  // namespace
}  // namespace nolvet
