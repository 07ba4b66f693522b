// Runtime.cpp: number formatting and conversions, all independent of the locale.
#include "platform/Runtime.h"

#include <charconv>

namespace nolvet {

ShortText FormatNumber(int32_t value) {
  char digits[ShortText::kRoom];  // the short text's room, which its copy's moves are checked against
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return {digits, static_cast<size_t>(result.ptr - digits)};
}

namespace {

// A whole number of hundredths, written exactly, without trailing zeros.
ShortText HundredthsText(long long hundredths) {
  const bool negative = hundredths < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(hundredths)
                                          : static_cast<unsigned long long>(hundredths);
  char text[ShortText::kRoom];
  char* end = text;
  if (negative) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, magnitude / 100).ptr;
  const auto fraction = static_cast<unsigned>(magnitude % 100);
  if (fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
  }
  return {text, static_cast<size_t>(end - text)};
}

}  // namespace

// The run formats only versions, counts of hundredths divided by 100, so a double is written to the nearest
// hundredth: for those that is the shortest text that reads back as the same value, and it keeps the large
// tables of a general shortest-float writer out of a program that loads afresh for each request.
ShortText FormatNumber(double value) {
  if (!(value > -1e15 && value < 1e15)) return {"0", 1};  // no hundredths left to write; never a version
  const double scaled = value * 100;
  return HundredthsText(static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5));
}

ShortText IntegerText(int32_t value) { return FormatNumber(value); }

double NumberFromText(std::string_view text) {
  long long value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  std::from_chars(first, last, value);
  return static_cast<double>(value);
}

std::optional<ShortText> CharFromCode(int code, RunError& error) {
  const std::optional<char> character = CharOfCode(code, error);
  if (!character) return std::nullopt;
  return ShortText(*character);
}

std::optional<int> CodeOfFirstChar(std::string_view text, RunError& error) {
  if (text.empty()) {
    RaiseInvalidArgument(error);
    return std::nullopt;
  }
  return static_cast<unsigned char>(text[0]);
}

}  // namespace nolvet
