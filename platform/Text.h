// Text.h: the program's text types: a short text of a few characters kept in place, the library's text
// results, and a line of the response or a log entry joined from its pieces. Every text crosses the seam
// as a NUL-terminated 8-bit text; these types hold them on either side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  ShortText(const char* text, size_t length) {
    for (length_ = 0; length_ < length && length_ < kRoom; ++length_) text_[length_] = text[length_];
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
  // Takes over a block of `length` characters; `release` gives it back.
  TextResult(char* text, size_t length, Release release) : text_(text, release), length_(length) {}

  // An empty text when the library gave none.
  [[nodiscard]] std::string_view View() const {
    return text_ != nullptr ? std::string_view(text_.get(), length_) : std::string_view();
  }

 private:
  std::unique_ptr<char, Release> text_{nullptr, nullptr};
  size_t length_ = 0;
};

// One line of the response, or one log entry, joined from its pieces, on the stack when it fits. Most lines
// are joined for one write and then dropped, so the common ones cost no allocation; the room for a line is
// checked once, for all its pieces together. A line too long for the stack grows on the heap to twice what
// it needs; without that memory it is out of memory and keeps what it held.
class JoinedText {
 public:
  // Adds the pieces to the line: fixed texts (their length known here, so each copy is a few moves), texts
  // made at run time and the library's results. Gives an out-of-memory error, adding nothing, when the line
  // is too long for the stack and no memory is left for a longer one.
  template <typename... Pieces>
  [[nodiscard]] bool Join(RunError& error, const Pieces&... pieces) {
    // No piece is longer than any line can be, so the pieces' sum cannot wrap.
    if (((LengthOf(pieces) > kLongestLine) || ...)) return RaiseOutOfMemory(error);
    const size_t length = (LengthOf(pieces) + ...);
    if (length > line_.Room() && !Grow(length)) return RaiseOutOfMemory(error);
    char* out = line_.End();
    ((out = Put(out, pieces)), ...);
    line_.SetEnd(out);
    return true;
  }

  const char* c_str() { return line_.c_str(); }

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

  // Room for `more` characters besides the line's, in a block twice what the line then needs; false,
  // leaving the line as it was, when that memory cannot be had.
  [[nodiscard]] bool Grow(size_t more);

  TextRoom<159> line_;  // the longest fixed line, and the version and date line with a long date
};

}  // namespace nolvet
