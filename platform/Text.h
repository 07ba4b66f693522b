// JoinedText.h: one line of the response, or one log entry, joined from its pieces, on the stack when it
// fits. Most lines are joined for one write and then dropped, so the common ones cost no allocation; the
// room for a line is checked once, for all its pieces together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/RunError.h"

namespace nolvet::page {

class JoinedText {
 public:
  // The buffer is left as it is: only what has been joined is ever read.
  // cppcheck-suppress uninitMemberVar
  JoinedText() = default;
  JoinedText(const JoinedText&) = delete;
  JoinedText& operator=(const JoinedText&) = delete;
  ~JoinedText() {
    if (spill_ != nullptr) std::free(spill_);  // the common line never spills: no call for it
  }

  // Adds the pieces to the line: fixed texts (their length known here, so each copy is a few moves), texts
  // made at run time and the library's results. Gives an out-of-memory error, adding nothing, when the line
  // is too long for the stack and no memory is left for a longer one.
  template <typename... Pieces>
  bool Join(RunError& error, const Pieces&... pieces) {
    // No piece is longer than any line can be, so the pieces' sum cannot wrap.
    if (((LengthOf(pieces) > kLongestLine) || ...)) return RaiseOutOfMemory(error);
    const size_t length = (LengthOf(pieces) + ...);
    if (length > Room() && !Spill(length)) return RaiseOutOfMemory(error);
    char* out = end_;
    ((out = Put(out, pieces)), ...);
    end_ = out;
    return true;
  }

  const char* c_str() {
    *end_ = '\0';  // Room() always keeps one place for it
    return begin_;
  }

 private:
  template <size_t size>
  static constexpr size_t LengthOf(const char (&)[size]) {
    return size - 1;
  }
  static size_t LengthOf(std::string_view text) { return text.size(); }
  static constexpr size_t kLongestLine = PTRDIFF_MAX / 64;

  template <size_t size>
  static char* Put(char* out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
  }
  // The prepared texts and the library's results are a few characters each: copied in place.
  static char* Put(char* out, std::string_view text) {
    if (text.size() > 8) {
      std::memcpy(out, text.data(), text.size());
      return out + text.size();
    }
    for (char c : text) *out++ = c;
    return out;
  }

  size_t Room() const { return static_cast<size_t>(last_ - end_); }
  // Moves the line to the heap, with room for `more` characters and the NUL; false, leaving the line as it
  // was, when that memory cannot be had. Out of line: it is rare.
  bool Spill(size_t more);

  char inline_[160];  // the longest fixed line, and the version and date line with a long date
  char* spill_ = nullptr;
  char* begin_ = inline_;
  char* end_ = inline_;
  char* last_ = inline_ + sizeof inline_ - 1;
};

}  // namespace nolvet::page
