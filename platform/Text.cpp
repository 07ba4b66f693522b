// Text.cpp: the rare case of a text too long for the room inside its owner.
#include "platform/Text.h"

#include <cstdint>

namespace nolvet {

bool TextSpace::Spill(size_t size) {
  if (size <= static_cast<size_t>(last_ - begin_)) return true;
  if (size >= PTRDIFF_MAX) return false;
  auto* block = static_cast<char*>(std::malloc(size + 1));
  if (block == nullptr) return false;
  const size_t length = Length();
  std::memcpy(block, begin_, length);
  std::free(spill_);
  spill_ = block;
  begin_ = block;
  end_ = block + length;
  last_ = block + size;
  return true;
}

bool JoinedText::Grow(size_t more) {
  const size_t length = line_.Length();
  if (more > PTRDIFF_MAX / 4 - length) return false;
  return line_.Spill(2 * (length + more));
}

}  // namespace nolvet
