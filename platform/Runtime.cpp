// Runtime.cpp: number formatting and conversions, all independent of the locale.
#include "platform/Runtime.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/RunError.h"

namespace nolvet {

std::string FormatNumber(int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

namespace {

// A whole number of hundredths, written exactly: its decimal text is then the shortest that reads back as
// the same double, since a double holds far more digits than a 32-bit count of hundredths has.
std::string HundredthsText(long long hundredths) {
  const bool negative = hundredths < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(hundredths)
                                          : static_cast<unsigned long long>(hundredths);
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
  std::string text(negative ? "-" : "");
  text.append(digits, end);
  const auto fraction = static_cast<unsigned>(magnitude % 100);
  if (fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

// Any other double: the first of 1 to 17 significant digits that reads back as the same value. printf and
// strtod share the process's locale, so the round trip holds in any; the point is then made a '.'.
std::string RoundTripText(double value) {
  char digits[40];
  for (int precision = 1; precision <= 17; ++precision) {
    // 40 characters hold any double at 17 digits, so the text is never cut.
    if (std::snprintf(digits, sizeof digits, "%.*g", precision, value) < 0) return "0";
    if (std::strtod(digits, nullptr) == value) break;
  }
  std::string text(digits);
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && *point != '\0' && std::strcmp(point, ".") != 0) {
    const size_t at = text.find(point);
    if (at != std::string::npos) text.replace(at, std::strlen(point), ".");
  }
  return text;
}

}  // namespace

// The run formats only versions, counts of hundredths divided by 100; they take the exact path, which keeps
// the large tables of a general shortest-float writer out of a program that loads afresh for each request.
std::string FormatNumber(double value) {
  if (value == 0) return "0";           // no "-0"
  if (value > -1e15 && value < 1e15) {  // also false for NaN
    const double scaled = value * 100;
    const auto hundredths = static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(hundredths) / 100 == value) return HundredthsText(hundredths);
  }
  return RoundTripText(value);
}

std::string IntegerText(int32_t value) { return FormatNumber(value); }

double NumberFromText(const std::string& text) {
  long long value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  std::from_chars(first, last, value);
  return static_cast<double>(value);
}

std::string CharFromCode(int code) {
  if (code < 0 || code > 255) throw InvalidArgumentError();
  return std::string(1, static_cast<char>(code));
}

int CodeOfFirstChar(const std::string& text) {
  if (text.empty()) throw InvalidArgumentError();
  return static_cast<unsigned char>(text[0]);
}

int16_t NarrowToInt16(int32_t value) {
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
    throw OverflowError();
  }
  return static_cast<int16_t>(value);
}

int16_t AddInt16(int16_t a, int16_t b) { return NarrowToInt16(int32_t{a} + int32_t{b}); }

}  // namespace nolvet
