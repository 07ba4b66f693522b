// Text.cpp: the rare case of a text too long for the room inside its owner, and the cut append.
#include "platform/Text.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>

namespace nolvet {

// The loader binds every import at each start, for every request, and few runs spill: malloc is looked up.
void* NewBlock(size_t size) {
#if defined(__linux__)
  using Allocate = void* (*)(size_t);
  static Allocate allocate = nullptr;
  if (allocate == nullptr) allocate = reinterpret_cast<Allocate>(dlsym(RTLD_DEFAULT, "malloc"));
  return allocate != nullptr ? allocate(size) : nullptr;
#else
  return std::malloc(size);
#endif
}

bool TextSpace::Spill(size_t size) {
  if (size <= static_cast<size_t>(last_ - begin_)) return true;
  if (size >= PTRDIFF_MAX) return false;
  auto* block = static_cast<char*>(NewBlock(size + 1));
  if (block == nullptr) return false;
  const size_t length = Length();
  CopyText(block, begin_, length);
  std::free(spill_);
  spill_ = block;
  begin_ = block;
  end_ = block + length;
  last_ = block + size;
  return true;
}

bool TextSpace::Grow(size_t more) {
  const size_t length = Length();
  if (more > PTRDIFF_MAX / 4 - length) return false;
  return Spill(2 * (length + more));
}

void TextSpace::AppendCut(size_t limit, std::initializer_list<std::string_view> pieces) {
  if (limit > static_cast<size_t>(last_ - begin_)) static_cast<void>(Spill(limit));
  const char* const cut = begin_ + std::min(limit, static_cast<size_t>(last_ - begin_));
  for (std::string_view piece : pieces) {
    const size_t taken = end_ < cut ? std::min(piece.size(), static_cast<size_t>(cut - end_)) : 0;
    if (taken == 0) continue;
    CopyText(end_, piece.data(), taken);
    end_ += taken;
  }
  *end_ = '\0';
}

}  // namespace nolvet
