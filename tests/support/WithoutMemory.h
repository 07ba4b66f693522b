// WithoutMemory.h: a process made to run out of memory, so that a test can take the paths that a failed
// allocation leads to. Only for a process of its own (a forked child, a probe): what it takes is never given
// back.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>

namespace nolvet::testing {

// Limits the process's data to one page and takes every block the allocator still has, of every size down
// to its smallest, so that no later allocation of any size succeeds. False when the limit cannot be set.
// A sanitizer's allocator does not fail, it ends the process: its builds skip what needs this.
inline bool TakeAllMemory() {
  const rlimit onePage{4096, RLIM_INFINITY};  // 0 would let the kernel grant up to the hard limit
  if (setrlimit(RLIMIT_DATA, &onePage) != 0) return false;
  void* volatile block = nullptr;  // volatile, or the compiler drops the unused allocations
  for (std::size_t size = std::size_t{1} << 20; size >= 16; size -= size > 8192 ? size / 2 : 16) {
    while ((block = std::malloc(size)) != nullptr) {
    }
  }
  return true;
}

}  // namespace nolvet::testing
