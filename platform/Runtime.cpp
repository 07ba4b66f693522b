// Runtime.cpp: number formatting and conversions, all independent of the locale.
#include "platform/Runtime.h"

#include <charconv>
#include <limits>

#include "platform/RunError.h"

namespace nolvet {

std::string FormatNumber(int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string FormatNumber(double value) {
  if (value == 0) return "0";  // no "-0"
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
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
