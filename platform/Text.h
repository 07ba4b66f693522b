// Text.h: the program's text types: a short text of a few characters kept in place, the library's text
// results, and a line of the response or a log entry joined from its pieces. Every text crosses the seam
// as a NUL-terminated 8-bit text; these types hold them on either side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/RunError.h"
#include "platform/TextRoom.h"

namespace nolvet {

// A text of a few characters, kept in place: a number's digits, one character. A longer text is cut; none
// that the run makes is.
class [[nodiscard]] ShortText {
 public:
  static constexpr size_t kRoom = 23;  // the longest number the run writes, with its sign and point

  ShortText() = default;
  ShortText(const char* text, size_t length) : length_(length < kRoom ? length : kRoom) {
    CopyText(text_, text, length_);
  }
  explicit ShortText(char character) : length_(1) { text_[0] = character; }
  [[nodiscard]] std::string_view View() const { return {text_, length_}; }

 private:
  char text_[kRoom] = {};
  size_t length_ = 0;
};

// A text result of the library, read where the library left it and released when dropped, so that the page
// copies it once, straight into its line.
class [[nodiscard]] TextResult {
 public:
  using Release = void (*)(char* text);

  TextResult() = default;
  // Takes over a block of `length` characters, never a null one: a call that gives no text gives the empty
  // result above. `release` gives the block back.
  TextResult(char* text, size_t length, Release release) : text_(text, release), length_(length) {}

  // An empty text when the library gave none.
  [[nodiscard]] std::string_view View() const { return {text_.get(), length_}; }

 private:
  std::unique_ptr<char, Release> text_{nullptr, nullptr};
  size_t length_ = 0;
};

// One line of the response, or one log entry, joined from its pieces. Most lines are joined for one write
// and then dropped, so the common ones cost no allocation.
class JoinedText {
 public:
  // Adds the pieces to the line: fixed texts, texts made at run time and the library's results. Gives an
  // out-of-memory error, adding nothing, when the line is too long for the stack and no memory is left for
  // a longer one.
  template <typename... Pieces>
  [[nodiscard]] bool Join(RunError& error, const Pieces&... pieces) {
    if (line_.Append(pieces...)) return true;
    return RaiseOutOfMemory(error);
  }

  [[nodiscard]] const char* c_str() const { return line_.c_str(); }

 private:
  // On the stack when it fits: the longest fixed line, and the version and date line with a long date. A
  // longer line grows on the heap to twice what it needs; without that memory it is out of memory and keeps
  // what it held.
  TextRoom<159> line_;
};

}  // namespace nolvet
