// TextRoom.h: the building block of every text the program builds in place: room inside its owner for
// the common text, and one block on the heap, taken only when a text needs more. What happens at the end of
// the room is the owner's rule, stated once where the owner takes it: a line grows (JoinedText); an error's
// description spills to a fixed room and is cut there (RunError); the system's message is cut (the Windows
// services); the program's own path spills once, and is no path at all without that memory (the Linux
// services); an entry's line of standard error spills once, and is cut at its room in place without that
// memory (EntryLine).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace nolvet {

class TextSpace {
 public:
  TextSpace(const TextSpace&) = delete;
  TextSpace& operator=(const TextSpace&) = delete;

  [[nodiscard]] std::string_view View() const { return {begin_, Length()}; }
  [[nodiscard]] size_t Length() const { return static_cast<size_t>(end_ - begin_); }
  // Characters that still fit; one place is always kept for the NUL.
  [[nodiscard]] size_t Room() const { return static_cast<size_t>(last_ - end_); }
  const char* c_str() {
    *end_ = '\0';
    return begin_;
  }

  // The end of the text, where the owner writes up to Room() characters, and the end after them.
  char* End() { return end_; }
  void SetEnd(char* end) { end_ = end; }
  void Clear() { end_ = begin_; }

  // Adds as much of `text` as the room holds; the rest is cut.
  void PutCut(std::string_view text) {
    const size_t taken = text.size() < Room() ? text.size() : Room();
    std::memcpy(end_, text.data(), taken);
    end_ += taken;
  }

  // Moves the text to a block of the heap with room for `size` characters in all; false, the text and its
  // room as they were, when that memory cannot be had. A room that holds `size` already is kept. Never
  // inlined: it is rare, and a caller's constant size would make each copy a checked one.
  [[nodiscard, gnu::noinline]] bool Spill(size_t size);

 protected:
  TextSpace(char* inlineRoom, size_t size)
      : begin_(inlineRoom), end_(inlineRoom), last_(inlineRoom + size - 1) {}
  ~TextSpace() {
    if (spill_ != nullptr) std::free(spill_);  // the common text never spills: no call for it
  }

 private:
  char* spill_ = nullptr;  // kept once taken: the owner may build its text again
  char* begin_;
  char* end_;
  char* last_;  // the NUL's place at the room's end
};

// Room for `size` characters inside the owner, the NUL's place besides.
template <size_t size>
class TextRoom : public TextSpace {
 public:
  // The buffer is left as it is: only what has been written is ever read.
  // cppcheck-suppress uninitMemberVar
  TextRoom() : TextSpace(inline_, sizeof inline_) {}

 private:
  char inline_[size + 1];
};

}  // namespace nolvet
