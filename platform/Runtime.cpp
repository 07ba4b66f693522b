// Runtime.cpp: number formatting and conversions, all independent of the locale.
#include "platform/Runtime.h"

#include <charconv>

#include "platform/RunError.h"

namespace nolvet {

std::string FormatNumber(int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

namespace {

// A whole number of hundredths, written exactly, without trailing zeros.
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

}  // namespace

// The run formats only versions, counts of hundredths divided by 100, so a double is written to the nearest
// hundredth: for those that is the shortest text that reads back as the same value, and it keeps the large
// tables of a general shortest-float writer out of a program that loads afresh for each request.
std::string FormatNumber(double value) {
  if (!(value > -1e15 && value < 1e15)) return "0";  // no hundredths left to write; never a version
  const double scaled = value * 100;
  return HundredthsText(static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5));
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

void RaiseInvalidArgument() { throw InvalidArgumentError(); }
void RaiseOverflow() { throw OverflowError(); }

std::string CharFromCode(int code) {
  const char character = CharOfCode(code);
  return std::string(&character, 1);  // not string(1, c), which brings memset into the start-up
}

int CodeOfFirstChar(const std::string& text) {
  if (text.empty()) throw InvalidArgumentError();
  return static_cast<unsigned char>(text[0]);
}

int16_t AddInt16(int16_t a, int16_t b) { return NarrowToInt16(int32_t{a} + int32_t{b}); }

}  // namespace nolvet
