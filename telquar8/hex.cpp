// hex.cpp: CharToHex, upper-case hexadecimal text of a 16-bit value.
#include "telquar8.h"
#include "text.h"

char* CharToHex(int16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  const auto bits = static_cast<uint16_t>(value);
  char text[4];
  size_t length = 0;
  if (value >= 0 && value <= 255) {
    text[length++] = digits[bits >> 4];
    text[length++] = digits[bits & 0xF];
  } else {
    // Outside a byte the value is at least 0x100 as unsigned, so the leading digit sits at bit 8 or above.
    int shift = 12;
    while ((bits >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) text[length++] = digits[(bits >> shift) & 0xF];
  }
  return telquar8::makeText(text, length);
}
