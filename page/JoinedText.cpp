// JoinedText.cpp: the rare case of a line too long for the stack.
#include "page/JoinedText.h"

namespace nolvet::page {

void JoinedText::Spill(size_t more) {
  const auto length = static_cast<size_t>(end_ - begin_);
  const size_t size = 2 * (length + more) + 1;
  std::unique_ptr<char[]> grown(new char[size]);
  std::memcpy(grown.get(), begin_, length);
  spill_ = std::move(grown);
  begin_ = spill_.get();
  end_ = begin_ + length;
  last_ = begin_ + size - 1;  // one place kept for the NUL
}

}  // namespace nolvet::page
