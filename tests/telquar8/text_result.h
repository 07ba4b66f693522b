// text_result.h: takes over a text result of libtelquar8, checking its layout on the way.
#ifndef TELQUAR8_TESTS_TEXT_RESULT_H
#define TELQUAR8_TESTS_TEXT_RESULT_H

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Checks that the length before the text matches it, that a NUL ends it and that the block starts four bytes
// before it, then releases it with free(result - 4) as the program does. NULL stands for the empty text.
inline std::string TakeText(char* result) {
  if (result == nullptr) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, result - 4, sizeof length);
  EXPECT_EQ(length, std::strlen(result)) << "length prefix disagrees with the text";
  EXPECT_GE(malloc_usable_size(result - 4), std::size_t{length} + 5) << "result - 4 is not the whole block";
  std::string text(result, std::strlen(result));
  std::free(result - 4);
  return text;
}

#endif
