// RuntimeDomainTests.cpp: each runtime conversion over its whole domain, or a dense sweep of it, against a
// reference written here from the conversion's definition rather than from the code's own arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/LibraryFunctions.h"
#include "platform/RunError.h"
#include "platform/Runtime.h"

namespace nolvet {
namespace {

// The numbers the run gives these errors, as its log entries show them.
constexpr int32_t kInvalidArgument = 5;
constexpr int32_t kOverflow = 6;

// Every value within 2^20 of zero, a stride through the rest of int32 and both ends.
std::vector<int32_t> SweptIntegers() {
  std::vector<int32_t> values;
  for (int32_t v = -(1 << 20); v <= (1 << 20); ++v) values.push_back(v);
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 65521) values.push_back(static_cast<int32_t>(v));
  for (int32_t v : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}) values.push_back(v);
  return values;
}

TEST(RuntimeDomain, IntegerTextIsTheDecimalOfEveryValue) {
  for (const int32_t value : SweptIntegers()) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", value);
    ASSERT_EQ(FormatNumber(value).View(), expected);
    ASSERT_EQ(IntegerText(value).View(), expected);
  }
}

// A version of `hundredths` hundredths, divided by 100 as the run does it: the whole part, then the
// hundredths without their trailing zeros, built from the digits of the count itself.
std::string HundredthsReference(long long hundredths) {
  const bool negative = hundredths < 0;
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(hundredths)
                                                : static_cast<unsigned long long>(hundredths);
  std::string digits = std::to_string(magnitude);
  while (digits.size() < 3) digits.insert(0, "0");
  std::string whole = digits.substr(0, digits.size() - 2);
  std::string fraction = digits.substr(digits.size() - 2);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  return text;
}

TEST(RuntimeDomain, EveryVersionsHundredthsAreWrittenExactly) {
  for (const int32_t hundredths : SweptIntegers()) {
    ASSERT_EQ(FormatNumber(static_cast<double>(hundredths) / 100).View(), HundredthsReference(hundredths))
        << hundredths;
  }
  // Past int32, as far as a count of hundredths divided by 100 still comes back exactly.
  for (long long hundredths = 1; hundredths < 100000000000000LL; hundredths = hundredths * 3 + 7) {
    for (const long long value : {hundredths, -hundredths}) {
      ASSERT_EQ(FormatNumber(static_cast<double>(value) / 100).View(), HundredthsReference(value)) << value;
    }
  }
}

TEST(RuntimeDomain, ADoubleIsRoundedToTheNearestHundredth) {
  std::mt19937_64 generator(134);
  std::uniform_int_distribution<long long> count(-100000000, 100000000);
  std::uniform_real_distribution<double> within(-0.49, 0.49);
  for (int n = 0; n < 200000; ++n) {
    const long long nearest = count(generator);
    const double value = (static_cast<double>(nearest) + within(generator)) / 100;
    ASSERT_EQ(FormatNumber(value).View(), HundredthsReference(nearest)) << value;
  }
  // What has no hundredths to write: beyond the range and not a number.
  for (const double value : {1e15, -1e15, 1e300, -HUGE_VAL, HUGE_VAL, std::nan("")}) {
    EXPECT_EQ(FormatNumber(value).View(), "0") << value;
  }
  // Either side of the half hundredth next to zero, where rounding turns from towards zero to away.
  for (const auto& [value, text] : std::vector<std::pair<double, const char*>>{{0.004, "0"},
                                                                               {-0.004, "0"},
                                                                               {0.006, "0.01"},
                                                                               {-0.006, "-0.01"},
                                                                               {0.0149, "0.01"},
                                                                               {-0.0151, "-0.02"}}) {
    EXPECT_EQ(FormatNumber(value).View(), text) << value;
  }
}

// Leading digits after an optional sign; anything else ends the number, and a text without digits, or
// whose digits pass 64 bits, reads as 0.
double NumberReference(const std::string& text) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '+') ++at;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  unsigned long long magnitude = 0;
  bool any = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    any = true;
    const auto digit = static_cast<unsigned>(text[at] - '0');
    if (magnitude > (ULLONG_MAX - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  if (!any) return 0;
  if (magnitude > (negative ? 9223372036854775808ULL : 9223372036854775807ULL)) return 0;
  if (negative)
    return magnitude == 9223372036854775808ULL ? static_cast<double>(LLONG_MIN)
                                               : static_cast<double>(-static_cast<long long>(magnitude));
  return static_cast<double>(static_cast<long long>(magnitude));
}

TEST(RuntimeDomain, NumberFromTextReadsTheLeadingDigits) {
  for (const int32_t value : SweptIntegers()) {
    ASSERT_EQ(NumberFromText(IntegerText(value).View()), static_cast<double>(value));
  }
  std::mt19937 generator(7);
  const std::string signs[] = {"", "+", "-", "+-", "--", " "};
  const char tail[] = "0123456789 x.-+e";
  for (int n = 0; n < 200000; ++n) {
    std::string text = signs[generator() % 6];
    for (int digits = static_cast<int>(generator() % 22); digits > 0; --digits)
      text += char('0' + generator() % 10);
    for (int rest = static_cast<int>(generator() % 4); rest > 0; --rest) text += tail[generator() % 16];
    if (text.rfind("+-", 0) == 0 || text.rfind("--", 0) == 0) continue;  // no number has two signs
    ASSERT_EQ(NumberFromText(text), NumberReference(text)) << "'" << text << "'";
  }
  // A text is read to its own end, not to the NUL or the non-digit that may lie past it.
  EXPECT_EQ(NumberFromText(std::string_view("12345", 2)), 12.0);
  EXPECT_EQ(NumberFromText(std::string_view("+7890", 3)), 78.0);
  for (const char* text :
       {"9223372036854775807", "-9223372036854775808", "9223372036854775808", "", "+", "-"}) {
    EXPECT_EQ(NumberFromText(text), NumberReference(text)) << text;
  }
}

// Every code from -2^17 to 2^17 and both ends of int: a character exactly for 0 to 255, an invalid-argument
// error for any other, and no value then.
TEST(RuntimeDomain, CharacterCodesTakeOnlyABytesValues) {
  std::vector<int> codes = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
  for (int code = -(1 << 17); code <= (1 << 17); ++code) codes.push_back(code);
  for (const int code : codes) {
    const bool valid = code >= 0 && code < 256;
    RunError error;
    const std::optional<char> character = CharOfCode(code, error);
    ASSERT_EQ(character.has_value(), valid) << code;
    RunError textError;
    const std::optional<ShortText> text = CharFromCode(code, textError);
    ASSERT_EQ(text.has_value(), valid) << code;
    if (valid) {
      ASSERT_EQ(static_cast<unsigned char>(*character), code);
      ASSERT_EQ(text->View(), std::string(1, static_cast<char>(code)));
      ASSERT_EQ(error.Number(), 0);
      ASSERT_EQ(CodeOfFirstChar(text->View(), error), std::optional<int>(code));
    } else {
      ASSERT_EQ(error.Number(), kInvalidArgument);
      ASSERT_EQ(textError.Number(), kInvalidArgument);
    }
  }
  RunError error;
  EXPECT_EQ(CodeOfFirstChar("", error), std::nullopt);
  EXPECT_EQ(error.Number(), kInvalidArgument);
  EXPECT_EQ(error.Description(), "Invalid procedure call or argument");
  for (int first = 0; first < 256; ++first) {
    ASSERT_EQ(CodeOfFirstChar(std::string(1, static_cast<char>(first)) + "\xFF"
                                                                         "a",
                              error),
              std::optional<int>(first));
  }
}

// The mark of a library file found but not loaded belongs to the error that was raised with it: the next
// raise, a missing library's among them, clears it.
TEST(RuntimeDomain, ARaiseClearsTheMarkOfAFileFound) {
  RunError error;
  RaiseLibraryNotLoaded(error, "telquar8", "damaged");
  error.MarkFileFound();
  ASSERT_TRUE(error.FileFound());
  RaiseLibraryNotLoaded(error, "telquar8", "missing");
  EXPECT_FALSE(error.FileFound());
  EXPECT_EQ(error.Description(), "Error in loading DLL telquar8: missing");
}

// A declared function's C function keeps its parameters in their order, the run's error alone left out,
// whatever their types.
TEST(RuntimeDomain, TheCFunctionOfADeclarationKeepsItsParametersInOrder) {
  EXPECT_TRUE((std::is_same_v<CFunction<int32_t(RunError&)>, int32_t()>));
  EXPECT_TRUE((std::is_same_v<CFunction<char*(int16_t, const char*, int32_t, RunError&)>,
                              char*(int16_t, const char*, int32_t)>));
}

// Narrowing every value within 2^17 of zero and a stride through the rest; adding every pair of a grid
// that holds each int16 against values near both ends.
TEST(RuntimeDomain, NarrowingKeepsExactlyTheSixteenBitValues) {
  std::vector<int32_t> values = SweptIntegers();
  for (const int32_t value : values) {
    const bool fits = value >= -32768 && value <= 32767;
    RunError error;
    const std::optional<int16_t> narrowed = NarrowToInt16(value, error);
    ASSERT_EQ(narrowed.has_value(), fits) << value;
    if (fits) {
      ASSERT_EQ(*narrowed, value) << value;
    }
    ASSERT_EQ(error.Number(), fits ? 0 : kOverflow) << value;
  }
  for (int a = -32768; a <= 32767; ++a) {
    for (const int b : {-32768, -32767, -2, -1, 0, 1, 2, 32766, 32767, a % 300}) {
      const int exact = a + b;
      const bool fits = exact >= -32768 && exact <= 32767;
      RunError error;
      const std::optional<int16_t> sum = AddInt16(static_cast<int16_t>(a), static_cast<int16_t>(b), error);
      ASSERT_EQ(sum.has_value(), fits) << a << "+" << b;
      if (fits) {
        ASSERT_EQ(*sum, exact);
      }
      ASSERT_EQ(error.Number(), fits ? 0 : kOverflow);
    }
  }
}

}  // namespace
}  // namespace nolvet
