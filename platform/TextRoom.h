// TextRoom.h: the building block of every text the program builds in place: room inside its owner for the
// common text, and one block on the heap, taken only when a text needs more. A text comes in by one of two
// appends: one that grows or fails, adding all it is given or nothing, and one that cuts at a limit its
// caller states. What happens at the end of the room is the owner's rule, stated where the owner declares
// its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace nolvet {

// The characters of a text that a NUL ends, counted in place. The empty asm keeps the count a loop of its
// own, which the compiler would otherwise make a call of the C library's strlen: one more import that the
// loader binds at every start, for texts that mostly only a failure measures.
[[nodiscard]] inline std::string_view TextOf(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') {
    ++length;
    asm("" : "+r"(length));
  }
  return {text, length};
}

namespace detail {

// The first and the last `size` of `length` characters, `size` <= `length` <= 2 * `size`.
template <size_t size>
inline void MoveTwice(char* out, const char* in, size_t length) {
  std::memcpy(out, in, size);
  std::memcpy(out + length - size, in + length - size, size);
}

}  // namespace detail

// Copies `length` characters to `out`, elsewhere than `in`. The prepared texts and the library's results
// are a few characters each: copied by two moves of a fixed size, overlapping where the text is shorter
// than both, rather than a character at a time. A longer text goes 16 characters at a move, its last 16
// overlapping; the empty asm keeps that a loop, which the compiler would otherwise make a call of the C
// library's memcpy, an import bound at every start.
inline void CopyText(char* out, const char* in, size_t length) {
  if (length < 4) {
    if (length >= 2) {
      detail::MoveTwice<2>(out, in, length);
    } else if (length == 1) {
      *out = *in;
    }
  } else if (length < 8) {
    detail::MoveTwice<4>(out, in, length);
  } else if (length <= 16) {
    detail::MoveTwice<8>(out, in, length);
  } else if (length <= 32) {
    detail::MoveTwice<16>(out, in, length);
  } else {
    for (size_t at = 0; at < length - 16; at += 16) {
      std::memcpy(out + at, in + at, 16);
      asm("" : "+r"(at));
    }
    std::memcpy(out + length - 16, in + length - 16, 16);
  }
}

// A block of `size` bytes from the C library's allocator, for the rare text that spills and the system
// services' rare long paths; on Linux the allocator is looked up at its first use rather than imported.
// nullptr when the block, or the allocator, cannot be had. Given back with std::free.
[[nodiscard]] void* NewBlock(size_t size);

class TextSpace {
 public:
  TextSpace(const TextSpace&) = delete;
  TextSpace& operator=(const TextSpace&) = delete;

  [[nodiscard]] std::string_view View() const { return {begin_, Length()}; }
  [[nodiscard]] size_t Length() const { return static_cast<size_t>(end_ - begin_); }
  // Characters that still fit; one place is always kept for the NUL.
  [[nodiscard]] size_t Room() const { return static_cast<size_t>(last_ - end_); }
  // The text, ended by the NUL that every append writes.
  [[nodiscard]] const char* c_str() const { return begin_; }

  // Empties the text; a block taken on the heap is kept for the next one.
  void Clear() {
    end_ = begin_;
    *end_ = '\0';
  }

  // Adds all of the pieces (fixed texts and single characters, their length known here, so each copy is a
  // few moves; texts made at run time), their room checked once for them all. Pieces that pass the room move
  // the text to a block of the heap twice what it then needs. False, the text as it was, when that memory
  // cannot be had.
  template <typename... Pieces>
  [[nodiscard]] bool Append(const Pieces&... pieces) {
    // No piece is longer than any text can be, so the pieces' sum cannot wrap.
    if (((LengthOf(pieces) > kLongestText) || ...)) return false;
    const size_t length = (LengthOf(pieces) + ...);
    if (length > Room() && !Grow(length)) return false;
    char* out = end_;
    ((out = Put(out, pieces)), ...);
    *out = '\0';
    end_ = out;
    return true;
  }

  // Adds the pieces as far as the text reaches `limit` characters, and cuts the rest. A limit past what the
  // room holds moves the text to a block of the heap with room for `limit` first; without that memory the
  // pieces are cut at the room there is.
  void AppendCut(size_t limit, std::initializer_list<std::string_view> pieces);

 protected:
  TextSpace(char* inlineRoom, size_t size)
      : begin_(inlineRoom), end_(inlineRoom), last_(inlineRoom + size - 1) {
    *end_ = '\0';
  }
  ~TextSpace() {
    if (spill_ != nullptr) std::free(spill_);  // the common text never spills: no call for it
  }

 private:
  static constexpr size_t kLongestText = PTRDIFF_MAX / 64;

  template <size_t size>
  static constexpr size_t LengthOf(const char (&)[size]) {
    return size - 1;
  }
  static constexpr size_t LengthOf(char) { return 1; }
  static size_t LengthOf(std::string_view text) { return text.size(); }

  template <size_t size>
  static char* Put(char* out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
  }
  static char* Put(char* out, char character) {
    *out = character;
    return out + 1;
  }
  static char* Put(char* out, std::string_view text) {
    CopyText(out, text.data(), text.size());
    return out + text.size();
  }

  // Room for `more` characters besides the text's, in a block twice what the text then needs; false,
  // leaving the text as it was, when that memory cannot be had.
  [[nodiscard]] bool Grow(size_t more);

  // Moves the text to a block of the heap with room for `size` characters in all; false, the text and its
  // room as they were, when that memory cannot be had. A room that holds `size` already is kept. Never
  // inlined: it is rare, and a caller's constant size would make each copy a checked one.
  [[nodiscard, gnu::noinline]] bool Spill(size_t size);

  char* spill_ = nullptr;  // kept once taken: the owner may build its text again
  char* begin_;
  char* end_;
  char* last_;  // the NUL's place at the room's end
};

// Room for `size` characters inside the owner, the NUL's place besides.
template <size_t size>
class TextRoom : public TextSpace {
 public:
  // The buffer is left as it is but for the NUL: only what has been written is ever read.
  // cppcheck-suppress uninitMemberVar
  TextRoom() : TextSpace(inline_, sizeof inline_) {}

 private:
  char inline_[size + 1];
};

}  // namespace nolvet
