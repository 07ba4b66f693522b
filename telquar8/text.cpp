// text.cpp: length-prefixed text results and the builder behind the longer ones.
#include "text.h"

#include "copy.h"

#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>  // first: oleauto.h builds on its types

#include <oleauto.h>
#endif

namespace telquar8 {
namespace {

constexpr size_t prefixSize = sizeof(uint32_t);
constexpr size_t maxLength = UINT32_MAX;

#if !defined(_WIN32)
char* seal(char* block, size_t length) {
  const auto prefix = static_cast<uint32_t>(length);
  __builtin_memcpy(block, &prefix, prefixSize);
  block[prefixSize + length] = '\0';
  return block + prefixSize;
}
#else
// On Windows a text result is the system's own length-prefixed string, released with SysFreeString.
char* systemText(const char* chars, size_t length) {
  return reinterpret_cast<char*>(SysAllocStringByteLen(chars, static_cast<UINT>(length)));
}
#endif

}  // namespace

char* makeText(const char* chars, size_t length) {
  if (length > maxLength) return nullptr;
#if defined(_WIN32)
  return systemText(chars, length);
#else
  char* block = static_cast<char*>(malloc(prefixSize + length + 1));
  if (block == nullptr) return nullptr;
  copyBytes(block + prefixSize, chars, length);
  return seal(block, length);
#endif
}

TextBuilder::~TextBuilder() { free(block_); }

bool TextBuilder::reserve(size_t more) {
  if (failed_) return false;
  if (more > maxLength - length_) {
    failed_ = true;
    return false;
  }
  const size_t needed = length_ + more;
  if (needed <= capacity_ && block_ != nullptr) return true;
  size_t capacity = capacity_ < 64 ? 64 : capacity_;
  while (capacity < needed) capacity = capacity > maxLength / 2 ? maxLength : capacity * 2;
  // A new block and a copy rather than realloc: growth is rare, and an import costs every load.
  char* grown = static_cast<char*>(malloc(prefixSize + capacity + 1));
  if (grown == nullptr) {
    failed_ = true;
    return false;
  }
  if (block_ != nullptr) copyBytes(grown + prefixSize, block_ + prefixSize, length_);
  free(block_);
  block_ = grown;
  capacity_ = capacity;
  return true;
}

void TextBuilder::append(const char* chars, size_t length) {
  if (!reserve(length)) return;
  copyBytes(block_ + prefixSize + length_, chars, length);
  length_ += length;
}

void TextBuilder::append(const char* chars) { append(chars, textLength(chars)); }

char* TextBuilder::release() {
  char* result = nullptr;
  if (reserve(0)) {
#if defined(_WIN32)
    result = systemText(block_ + prefixSize, length_);
#else
    result = seal(block_, length_);
    // The caller owns the block now; clearing the pointer turns the free below into a no-op.
    block_ = nullptr;
#endif
  }
  free(block_);
  block_ = nullptr;
  length_ = capacity_ = 0;
  // Clearing the failure lets the builder collect a new text.
  failed_ = false;
  return result;
}

}  // namespace telquar8
