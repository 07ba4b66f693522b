// AskedSizes.h: the sizes of the blocks asked of malloc while a piece of test code runs. Included by one
// source of a test executable, which then defines malloc for the whole process, the libraries it loads
// included: while `askedSizes` points at a list, the size of each block asked for is added to it, and the
// C library's own allocator gives every block (free takes it back as ever). Where a sanitizer has
// replaced malloc there is nothing here, and NOLVET_TESTS_SEE_BLOCKS is not defined.
#pragma once

#if !defined(__SANITIZE_ADDRESS__)
#define NOLVET_TESTS_SEE_BLOCKS 1

#include <cstddef>
#include <iterator>
#include <vector>

struct AskedSizes {
  std::size_t sizes[16];
  std::size_t count = 0;

  [[nodiscard]] std::vector<std::size_t> List() const { return {sizes, sizes + count}; }
};

inline AskedSizes* askedSizes;

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) noexcept {
  if (askedSizes != nullptr && askedSizes->count < std::size(askedSizes->sizes))
    askedSizes->sizes[askedSizes->count++] = size;
  return __libc_malloc(size);
}
#endif
