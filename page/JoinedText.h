// JoinedText.h: one line of the response, or one log entry, joined from its pieces, on the stack when it
// fits. Most lines are joined for one write and then dropped, so the common ones cost no allocation.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/RunError.h"

namespace nolvet::page {

class JoinedText {
 public:
  // The buffer is left as it is: only what has been appended is ever read.
  // cppcheck-suppress uninitMemberVar
  JoinedText() = default;
  JoinedText(const JoinedText&) = delete;
  JoinedText& operator=(const JoinedText&) = delete;
  ~JoinedText() { std::free(spill_); }

  // A fixed text: its length is known here, so its copy is a few moves.
  template <size_t size>
  JoinedText& operator<<(const char (&text)[size]) {
    return Append(text, size - 1);
  }
  // A text made at run time: the prepared texts and the library's results, a few characters each.
  JoinedText& operator<<(std::string_view text) {
    if (text.size() > 8) return Append(text.data(), text.size());
    if (text.size() > Room() && !Spill(text.size())) return *this;
    for (char c : text) *end_++ = c;
    return *this;
  }

  // True when every piece is in the line; otherwise an out-of-memory error: a piece found no room on the
  // stack and no memory was left for a longer line.
  bool Whole(RunError& error) const { return whole_ || RaiseOutOfMemory(error); }

  // Empties the line, to be joined afresh.
  void Clear() {
    end_ = begin_;
    whole_ = true;
  }

  const char* c_str() {
    *end_ = '\0';  // Room() always keeps one place for it
    return begin_;
  }

 private:
  size_t Room() const { return static_cast<size_t>(last_ - end_); }
  JoinedText& Append(const char* text, size_t length) {
    if (length > Room() && !Spill(length)) return *this;
    std::memcpy(end_, text, length);
    end_ += length;
    return *this;
  }
  // Moves the line to the heap, with room for `more` characters and the NUL; false, with the line marked as
  // not whole, when that memory cannot be had. Out of line: it is rare.
  bool Spill(size_t more);

  char inline_[160];  // the longest fixed line, and the version and date line with a long date
  char* spill_ = nullptr;
  char* begin_ = inline_;
  char* end_ = inline_;
  char* last_ = inline_ + sizeof inline_ - 1;
  bool whole_ = true;
};

}  // namespace nolvet::page
