// Runtime.h: the conversions the run takes from its runtime: number formatting without a pattern,
// characters from codes and back, integer text read back as a number, and narrowing with an overflow check.
// A conversion that fails fills in the error and gives no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/RunError.h"
#include "platform/Text.h"

namespace nolvet {

// Decimal digits with a leading minus sign when negative; no blank, no grouping.
ShortText FormatNumber(int32_t value);
// To the nearest hundredth, without trailing zeros, whatever the locale: 1.34, 1.2, 1.
ShortText FormatNumber(double value);

// The decimal text of an integer, and a text read back as a number (leading digits, optional sign).
ShortText IntegerText(int32_t value);
double NumberFromText(std::string_view text);

// The character for a code from 0 to 255; an invalid-argument error for any other. Inline: the page takes
// one for every letter.
[[nodiscard]] inline std::optional<char> CharOfCode(int code, RunError& error) {
  if (code < 0 || code > 255) {
    RaiseInvalidArgument(error);
    return std::nullopt;
  }
  return static_cast<char>(code);
}
// The same character as a one-character text.
[[nodiscard]] std::optional<ShortText> CharFromCode(int code, RunError& error);
// An invalid-argument error for an empty text.
[[nodiscard]] std::optional<int> CodeOfFirstChar(std::string_view text, RunError& error);

// An overflow error when the value does not fit 16 bits. Inline: every random draw passes here.
[[nodiscard]] inline std::optional<int16_t> NarrowToInt16(int32_t value, RunError& error) {
  if (value < INT16_MIN || value > INT16_MAX) {
    RaiseOverflow(error);
    return std::nullopt;
  }
  return static_cast<int16_t>(value);
}
// A 16-bit addition with the overflow check.
[[nodiscard]] inline std::optional<int16_t> AddInt16(int16_t a, int16_t b, RunError& error) {
  return NarrowToInt16(int32_t{a} + int32_t{b}, error);
}

}  // namespace nolvet
