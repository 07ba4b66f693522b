// HexTests.cpp: CharToHex over every 16-bit value, and the layout of its text results.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "TextResult.h"
#include "telquar8.h"

#if !defined(_WIN32)
#include "ChildProcess.h"
#include "tests/support/WithoutMemory.h"
#endif

namespace {

TEST(CharToHex, EveryByteGivesTwoUpperCaseDigits) {
  for (int value = 0; value <= 255; ++value) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", value);
    EXPECT_EQ(TakeText(CharToHex(static_cast<int16_t>(value))), expected) << "value " << value;
  }
}

TEST(CharToHex, EveryOtherValueGivesItsUnsignedDigitsWithoutLeadingZeros) {
  for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
    if (value >= 0 && value <= 255) continue;
    char expected[5];
    std::snprintf(expected, sizeof expected, "%X", static_cast<unsigned>(static_cast<uint16_t>(value)));
    ASSERT_EQ(TakeText(CharToHex(static_cast<int16_t>(value))), expected) << "value " << value;
  }
}

struct HexCase {
  int16_t value;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << c.value; }

class CharToHexAt : public ::testing::TestWithParam<HexCase> {};

TEST_P(CharToHexAt, GivesTheKnownText) { EXPECT_EQ(TakeText(CharToHex(GetParam().value)), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(CharToHex, CharToHexAt,
                         ::testing::Values(HexCase{0, "00"}, HexCase{10, "0A"}, HexCase{171, "AB"},
                                           HexCase{255, "FF"}, HexCase{256, "100"}, HexCase{4095, "FFF"},
                                           HexCase{4096, "1000"}, HexCase{32767, "7FFF"}, HexCase{-1, "FFFF"},
                                           HexCase{-255, "FF01"}, HexCase{-256, "FF00"},
                                           HexCase{-32768, "8000"}),
                         [](const auto& instance) {
                           const int v = instance.param.value;
                           return (v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v));
                         });

// The program reads a result through its length and frees it as one block from four bytes before it.
TEST(TextResult, LengthPrecedesTheTextAndANulFollowsIt) {
  char* text = CharToHex(0x1234);
  ASSERT_NE(text, nullptr);
  uint32_t length = 0;
  std::memcpy(&length, text - 4, sizeof length);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(text, 5), std::string("1234\0", 5));
  EXPECT_EQ(TakeText(text), "1234");
}

#if !defined(_WIN32)
// Without memory for the block the result is NULL, never a text written through a null pointer.
TEST(TextResult, WithoutMemoryIsNull) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const ChildRun run = RunInChild([] {
    if (!nolvet::testing::TakeAllMemory()) return 10;
    return CharToHex(0x1234) == nullptr && CharToHex(7) == nullptr ? 0 : 1;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}
#endif

}  // namespace
