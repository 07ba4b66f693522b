// text.cpp: length-prefixed text results and the builder behind the longer ones.
#include "text.h"

#include <stdlib.h>
#include <string.h>

namespace telquar8 {
namespace {

constexpr size_t prefixSize = sizeof(uint32_t);
constexpr size_t maxLength = UINT32_MAX;

char* seal(char* block, size_t length) {
  const uint32_t prefix = static_cast<uint32_t>(length);
  memcpy(block, &prefix, prefixSize);
  block[prefixSize + length] = '\0';
  return block + prefixSize;
}

}  // namespace

char* makeText(const char* chars, size_t length) {
  if (length > maxLength) return nullptr;
  char* block = static_cast<char*>(malloc(prefixSize + length + 1));
  if (block == nullptr) return nullptr;
  if (length > 0) memcpy(block + prefixSize, chars, length);
  return seal(block, length);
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
  char* grown = static_cast<char*>(realloc(block_, prefixSize + capacity + 1));
  if (grown == nullptr) {
    failed_ = true;
    return false;
  }
  block_ = grown;
  capacity_ = capacity;
  return true;
}

void TextBuilder::append(const char* chars, size_t length) {
  if (!reserve(length)) return;
  if (length > 0) memcpy(block_ + prefixSize + length_, chars, length);
  length_ += length;
}

void TextBuilder::append(const char* chars) { append(chars, strlen(chars)); }

char* TextBuilder::release() {
  char* result = nullptr;
  if (reserve(0)) {
    result = seal(block_, length_);
    block_ = nullptr;
  }
  free(block_);
  block_ = nullptr;
  length_ = capacity_ = 0;
  failed_ = false;
  return result;
}

}  // namespace telquar8
