// text.h: the text results of libtelquar8, length-prefixed blocks from malloc.
//
// A result points at its first character; the four bytes before it hold the length as a uint32_t and a NUL
// follows the last character, so the caller releases it with free(result - 4).
#ifndef TELQUAR8_TEXT_H
#define TELQUAR8_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace telquar8 {

// A text result holding a copy of chars[0, length); NULL when memory runs out or length exceeds 32 bits.
char* makeText(const char* chars, size_t length);

// Collects a text result of any length. Once memory runs out every append is ignored and release gives NULL.
class TextBuilder {
 public:
  TextBuilder() = default;
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  ~TextBuilder();

  void append(const char* chars, size_t length);
  void append(const char* chars);
  void append(char c) { append(&c, 1); }

  // Hands the text over as a text result, or NULL after a failure; the builder is empty afterwards.
  char* release();

 private:
  [[nodiscard]] bool reserve(size_t more);

  char* block_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace telquar8

#endif
