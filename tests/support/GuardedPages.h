// GuardedPages.h: a text's count and copy checked against unreadable pages, for the library's build of them
// and the program's: a read or write past the text's own bytes ends the process on a fault, so each check
// runs in a child of its own.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace nolvet::testing {

// Two readable pages with an unreadable one on each side: a text placed against either guard is read and
// written only within its own bytes, or the child ends on a fault.
struct GuardedPages {
  GuardedPages() {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<char*>(
        mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED) return;
    if (mprotect(area, page, PROT_NONE) != 0 || mprotect(area + 3 * page, page, PROT_NONE) != 0) return;
    first = area + page;
  }
  [[nodiscard]] char* Start() const { return first; }           // just after the guard below
  [[nodiscard]] char* End() const { return first + 2 * page; }  // just before the guard above
  char* first = nullptr;
  size_t page = 0;
};

inline std::string Pattern(size_t length, size_t seed) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7 + seed * 13) % 90);
  return text;
}

// Every length up to 80, with source and destination each against a guard, above and below: 0 when the
// copy is whole and reads and writes nothing outside the two texts, 1 for a copy that differs, 2 for a
// byte written outside, 100 without the pages.
template <typename Copy>
int CopiesWithinGuards(Copy copy) {
  GuardedPages from;
  GuardedPages to;
  if (from.first == nullptr || to.first == nullptr) return 100;
  for (size_t length = 0; length <= 80; ++length) {
    const std::string chars = Pattern(length, length);
    for (int place = 0; place < 4; ++place) {
      char* source = place % 2 == 0 ? from.End() - length : from.Start();
      char* target = place < 2 ? to.End() - length : to.Start();
      std::memcpy(source, chars.data(), length);
      std::memset(to.first, '#', 2 * to.page);
      copy(target, source, length);
      if (std::string(target, length) != chars) return 1;
      for (char* at = to.first; at < to.first + 2 * to.page; ++at)
        if ((at < target || at >= target + length) && *at != '#') return 2;
    }
  }
  return 0;
}

// Every text of up to 80 characters, at each of the 16 places within an aligned block, its NUL the last
// byte before a guard: 0 when each is counted as long as it is, without a read past the guard; 1 for a
// wrong count, 100 without the pages.
template <typename Count>
int CountsWithinGuards(Count count) {
  GuardedPages pages;
  if (pages.first == nullptr) return 100;
  for (size_t start = 0; start < 16; ++start) {
    for (size_t length = 0; length <= 80; ++length) {
      char* text = pages.End() - length - 1;
      // The NUL against the guard, and the text's start moved to each place within a block.
      text -= (reinterpret_cast<uintptr_t>(text) - start) & 15;
      std::memset(pages.first, 'y', 2 * pages.page);
      pages.End()[-1] = '\0';
      const std::string chars = Pattern(length, start);
      std::memcpy(text, chars.c_str(), length + 1);
      if (count(text) != length) return 1;
    }
  }
  return 0;
}

}  // namespace nolvet::testing
