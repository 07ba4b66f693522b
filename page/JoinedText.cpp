// JoinedText.cpp: the rare case of a line too long for the stack.
#include "page/JoinedText.h"

namespace nolvet::page {

void JoinedText::Spill(size_t more) {
  const auto length = static_cast<size_t>(end_ - begin_);
  std::string grown(2 * (length + more), '\0');
  std::memcpy(grown.data(), begin_, length);
  spill_.swap(grown);
  begin_ = spill_.data();
  end_ = begin_ + length;
  last_ = begin_ + spill_.size();  // the string keeps one more place, for the NUL
}

}  // namespace nolvet::page
