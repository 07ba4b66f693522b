// TextResult.h: takes over a text result of libtelquar8, checking its layout on the way.
#ifndef TELQUAR8_TESTS_TEXT_RESULT_H
#define TELQUAR8_TESTS_TEXT_RESULT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>  // first: oleauto.h builds on its types

#include <oleauto.h>
#else
#include <malloc.h>
#endif

// Checks that the length before the text matches it and that a NUL ends it, then releases it as the
// program does: on Linux with free(result - 4), after checking that the block starts there; on Windows
// with SysFreeString, after checking the system's own length of the string. NULL stands for the empty text.
inline std::string TakeText(char* result) {
  if (result == nullptr) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, result - 4, sizeof length);
  EXPECT_EQ(length, std::strlen(result)) << "length prefix disagrees with the text";
  std::string text(result, std::strlen(result));
#if defined(_WIN32)
  EXPECT_EQ(SysStringByteLen(reinterpret_cast<BSTR>(result)), length) << "not the system's string";
  SysFreeString(reinterpret_cast<BSTR>(result));
#else
  const std::size_t block = malloc_usable_size(result - 4);
  EXPECT_GE(block, std::size_t{length} + 5) << "result - 4 is not the whole block";
  // A result grows by doubling from room for 64 characters, so its block holds less than twice its text
  // (past the allocator's rounding: a granule on the heap, a page for a mapped block).
  const std::size_t room = std::max<std::size_t>(64, 2 * std::size_t{length}) + 5;
  EXPECT_LE(block, room + (room >= std::size_t{128} * 1024 ? 4096 : 32))
      << "the block is far larger than its text";
  std::free(result - 4);
#endif
  return text;
}

#endif
