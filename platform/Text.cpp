// JoinedText.cpp: the rare case of a line too long for the stack.
#include "page/JoinedText.h"

#include <cstdint>

namespace nolvet::page {

bool JoinedText::Spill(size_t more) {
  const auto length = static_cast<size_t>(end_ - begin_);
  if (more > PTRDIFF_MAX / 4 - length) return false;
  const size_t size = 2 * (length + more) + 1;
  auto* grown = static_cast<char*>(std::malloc(size));
  if (grown == nullptr) return false;
  std::memcpy(grown, begin_, length);
  std::free(spill_);
  spill_ = grown;
  begin_ = grown;
  end_ = grown + length;
  last_ = grown + size - 1;  // one place kept for the NUL
  return true;
}

}  // namespace nolvet::page
