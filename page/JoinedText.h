// JoinedText.h: one line of the response joined from its pieces, on the stack when it fits. Most lines are
// joined for one write and then dropped, so the common ones cost no allocation.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nolvet::page {

class JoinedText {
 public:
  // May raise std::bad_alloc, only for a line too long for the stack.
  JoinedText(std::initializer_list<std::string_view> pieces) {
    size_t length = 0;
    for (std::string_view piece : pieces) length += piece.size();
    char* to = inline_;
    if (length >= sizeof inline_) {
      spill_.resize(length);
      to = spill_.data();
    }
    text_ = to;
    for (std::string_view piece : pieces) {
      if (!piece.empty()) std::memcpy(to, piece.data(), piece.size());
      to += piece.size();
    }
    *to = '\0';
  }
  JoinedText(const JoinedText&) = delete;
  JoinedText& operator=(const JoinedText&) = delete;

  const char* c_str() const { return text_; }

 private:
  char inline_[160];  // the longest fixed line, and the version and date line with a long date
  std::string spill_;
  const char* text_;
};

}  // namespace nolvet::page
