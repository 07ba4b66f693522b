// Runtime.h: the conversions the run takes from its runtime: number formatting without a pattern,
// characters from codes and back, integer text read back as a number, and narrowing with an overflow check.
// A conversion that fails fills in the error and gives false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/RunError.h"

namespace nolvet {

// A text of a few characters, kept in place: a number's digits, one character.
class ShortText {
 public:
  static constexpr size_t kRoom = 23;  // the longest number the run writes, with its sign and point

  ShortText() = default;
  ShortText(const char* text, size_t length) {
    for (length_ = 0; length_ < length && length_ < kRoom; ++length_) text_[length_] = text[length_];
  }
  explicit ShortText(char character) : length_(1) { text_[0] = character; }
  std::string_view View() const { return {text_, length_}; }

 private:
  char text_[kRoom] = {};
  size_t length_ = 0;
};

// Decimal digits with a leading minus sign when negative; no blank, no grouping.
ShortText FormatNumber(int32_t value);
// To the nearest hundredth, without trailing zeros, whatever the locale: 1.34, 1.2, 1.
ShortText FormatNumber(double value);

// The decimal text of an integer, and a text read back as a number (leading digits, optional sign).
ShortText IntegerText(int32_t value);
double NumberFromText(std::string_view text);

// The character for a code from 0 to 255; an invalid-argument error for any other. Inline: the page takes
// one for every letter.
inline bool CharOfCode(int code, char& character, RunError& error) {
  if (code < 0 || code > 255) return RaiseInvalidArgument(error);
  character = static_cast<char>(code);
  return true;
}
// The same character as a one-character text.
bool CharFromCode(int code, ShortText& text, RunError& error);
// An invalid-argument error for an empty text.
bool CodeOfFirstChar(std::string_view text, int& code, RunError& error);

// An overflow error when the value does not fit 16 bits. Inline: every random draw passes here.
inline bool NarrowToInt16(int32_t value, int16_t& narrowed, RunError& error) {
  if (value < INT16_MIN || value > INT16_MAX) return RaiseOverflow(error);
  narrowed = static_cast<int16_t>(value);
  return true;
}
// A 16-bit addition with the overflow check.
inline bool AddInt16(int16_t a, int16_t b, int16_t& sum, RunError& error) {
  return NarrowToInt16(int32_t{a} + int32_t{b}, sum, error);
}

}  // namespace nolvet
