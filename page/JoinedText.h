// JoinedText.h: one line of the response joined from its pieces, on the stack when it fits. Most lines are
// joined for one write and then dropped, so the common ones cost no allocation.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace nolvet::page {

class JoinedText {
 public:
  // The buffer is left as it is: only what has been appended is ever read.
  // cppcheck-suppress uninitMemberVar
  JoinedText() = default;
  JoinedText(const JoinedText&) = delete;
  JoinedText& operator=(const JoinedText&) = delete;

  // A fixed text: its length is known here, so its copy is a few moves. May raise std::bad_alloc, only for
  // a line too long for the stack; so may the other pieces.
  template <size_t size>
  JoinedText& operator<<(const char (&text)[size]) {
    return Append(text, size - 1);
  }
  // A text made at run time: the prepared texts and the library's results, a few characters each.
  JoinedText& operator<<(std::string_view text) {
    if (text.size() > 8) return Append(text.data(), text.size());
    if (text.size() > Room()) Spill(text.size());
    for (char c : text) *end_++ = c;
    return *this;
  }

  const char* c_str() {
    *end_ = '\0';  // Room() always keeps one place for it
    return begin_;
  }

 private:
  size_t Room() const { return static_cast<size_t>(last_ - end_); }
  JoinedText& Append(const char* text, size_t length) {
    if (length > Room()) Spill(length);
    std::memcpy(end_, text, length);
    end_ += length;
    return *this;
  }
  // Moves the line to the heap, with room for `more` characters and the NUL. Out of line: it is rare.
  void Spill(size_t more);

  char inline_[160];  // the longest fixed line, and the version and date line with a long date
  std::unique_ptr<char[]> spill_;
  char* begin_ = inline_;
  char* end_ = inline_;
  char* last_ = inline_ + sizeof inline_ - 1;
};

}  // namespace nolvet::page
