// Runtime.h: the conversions the run takes from its runtime: number formatting without a pattern,
// characters from codes and back, integer text read back as a number, and narrowing with an overflow check.
#pragma once

#include <cstdint>
#include <string>

namespace nolvet {

// Decimal digits with a leading minus sign when negative; no blank, no grouping.
std::string FormatNumber(int32_t value);
// To the nearest hundredth, without trailing zeros, whatever the locale: 1.34, 1.2, 1.
std::string FormatNumber(double value);

// The decimal text of an integer, and a text read back as a number (leading digits, optional sign).
std::string IntegerText(int32_t value);
double NumberFromText(const std::string& text);

[[noreturn]] void RaiseInvalidArgument();
[[noreturn]] void RaiseOverflow();

// The character for a code from 0 to 255; raises RunError for any other. Inline: the page takes one for
// every letter.
inline char CharOfCode(int code) {
  if (code < 0 || code > 255) RaiseInvalidArgument();
  return static_cast<char>(code);
}
std::string CharFromCode(int code);            // the same character as a one-character text
int CodeOfFirstChar(const std::string& text);  // raises RunError for an empty text

// Raises the overflow error when the value does not fit 16 bits. Inline: every random draw passes here.
inline int16_t NarrowToInt16(int32_t value) {
  if (value < INT16_MIN || value > INT16_MAX) RaiseOverflow();
  return static_cast<int16_t>(value);
}
// A 16-bit addition with the overflow check.
int16_t AddInt16(int16_t a, int16_t b);

}  // namespace nolvet
