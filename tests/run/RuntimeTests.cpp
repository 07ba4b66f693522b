// RuntimeTests.cpp: number formatting and the narrowing that the page relies on.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "platform/RunError.h"
#include "platform/Runtime.h"
#include "tests/support/TestNames.h"

namespace nolvet {
namespace {

struct DoubleCase {
  double value;
  const char* text;
};

// Named by the expected text; the two zeros give the same one.
std::ostream& operator<<(std::ostream& out, const DoubleCase& c) {
  return out << (c.value == 0 && std::signbit(c.value) ? "negative zero as " : "") << c.text;
}

struct FormatDouble : ::testing::TestWithParam<DoubleCase> {};

TEST_P(FormatDouble, GivesTheShortestTextOfAVersion) {
  EXPECT_EQ(FormatNumber(GetParam().value).View(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatDouble,
                         ::testing::Values(DoubleCase{134.0 / 100, "1.34"}, DoubleCase{120.0 / 100, "1.2"},
                                           DoubleCase{100.0 / 100, "1"}, DoubleCase{119.0 / 100, "1.19"},
                                           DoubleCase{0.0, "0"}, DoubleCase{-0.0, "0"},
                                           DoubleCase{-1.5, "-1.5"},
                                           DoubleCase{2147483647.0 / 100, "21474836.47"},
                                           DoubleCase{-2147483648.0 / 100, "-21474836.48"},
                                           DoubleCase{1e9 / 100, "10000000"}, DoubleCase{-1.0 / 100, "-0.01"},
                                           DoubleCase{5.0 / 100, "0.05"}),
                         testing::NamedByValue());

TEST(FormatNumberTest, IntegersGiveTheirDigitsWithTheSignFirst) {
  EXPECT_EQ(FormatNumber(int32_t{0}).View(), "0");
  EXPECT_EQ(FormatNumber(int32_t{-5}).View(), "-5");
  EXPECT_EQ(FormatNumber(int32_t{INT32_MIN}).View(), "-2147483648");
  EXPECT_EQ(FormatNumber(int32_t{INT32_MAX}).View(), "2147483647");
}

TEST(NumberFromTextTest, ReadsBackAnIntegersText) {
  EXPECT_EQ(NumberFromText(IntegerText(119).View()), 119.0);
  EXPECT_EQ(NumberFromText(IntegerText(-7).View()), -7.0);
  EXPECT_EQ(NumberFromText(""), 0.0);
}

TEST(NarrowToInt16Test, GivesOverflowJustOutside16Bits) {
  for (int32_t value : {32767, -32768}) {
    RunError error;
    EXPECT_EQ(NarrowToInt16(value, error), value);
  }
  for (int32_t value : {32768, -32769, INT32_MAX, INT32_MIN}) {
    RunError error;
    EXPECT_EQ(NarrowToInt16(value, error), std::nullopt) << value;
    EXPECT_EQ(error.Number(), kErrOverflow);
  }
}

}  // namespace
}  // namespace nolvet
