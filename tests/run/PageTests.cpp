// PageTests.cpp: the response of a clean run, byte for byte, for one fixed library script.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "HomePage.h"
#include "main/Module1.h"
#include "page/Page.h"
#include "tests/support/ScriptedOutside.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {
namespace {

using testing::operator<<;  // the table's rows print as their names

std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(NOLVET_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fixtures are written for the default home page; another build setting changes only the link line.
std::string WithHomePage(std::string page) {
  const std::string standIn = "https://www.example.com/varnook/";
  const std::string homePage = kHomePageUrl;
  // The search goes on after the address put in, which may itself hold the stand-in.
  for (size_t at = page.find(standIn); at != std::string::npos; at = page.find(standIn, at + homePage.size()))
    page.replace(at, standIn.size(), homePage);
  return page;
}

struct RunModePage {
  const char* name;  // the footer's notes
  int16_t inNativeConsole;
  const char* fixture;
};

struct PageBytes : ::testing::TestWithParam<RunModePage> {};

TEST_P(PageBytes, AreExactlyTheFixture) {
  ScriptedOutside outside;
  outside.inNativeConsole = GetParam().inNativeConsole;
  Main(outside);
  std::string expected = WithHomePage(Fixture(GetParam().fixture));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(outside.output, expected);
}

INSTANTIATE_TEST_SUITE_P(RunModes, PageBytes,
                         ::testing::Values(RunModePage{"ThreeNotes", 0, "page-web-server.txt"},
                                           RunModePage{"ConvertedNote", -1, "page-native-console.txt"}),
                         nolvet::testing::NamedByRow());

TEST(PageHeader, IsTheTwentyFiveBytesInOneWrite) {
  ScriptedOutside outside;
  Main(outside);
  const unsigned char expected[] = {0x43, 0x6F, 0x6E, 0x74, 0x65, 0x6E, 0x74, 0x2D, 0x54,
                                    0x79, 0x70, 0x65, 0x3A, 0x20, 0x74, 0x65, 0x78, 0x74,
                                    0x2F, 0x68, 0x74, 0x6D, 0x6C, 0x0A, 0x0A};
  const CallRecord& header = outside.calls[3];
  EXPECT_EQ(header.function, Call::WriteLn);
  EXPECT_EQ(header.argument, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// A letter's code that names no character is the writer's error, and nothing of the letter is written.
TEST(PageLetter, WithACodeOutOfRangeIsAnErrorAndWritesNothing) {
  for (const int16_t code : {int16_t{-1}, int16_t{256}}) {
    ScriptedOutside outside;
    RunError error;
    EXPECT_FALSE(page::WriteLetter(outside, code, error)) << code;
    EXPECT_NE(error.Number(), 0) << code;
    EXPECT_TRUE(outside.calls.empty()) << code;
  }
}

}  // namespace
}  // namespace nolvet::testing
