// copy.h: the library's copy of a text into its buffers, with moves of a fixed size, and a text's length.
//
// Most texts the library copies are a few dozen bytes: two overlapping moves of 8 or 16 bytes copy one
// without a call, and the C library's memcpy and strlen are two imports fewer for the loader to bind at
// every load.
#ifndef TELQUAR8_COPY_H
#define TELQUAR8_COPY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace telquar8 {

template <size_t size>
inline void move(char* to, const char* from) {
  __builtin_memcpy(to, from, size);  // one load and one store of `size` bytes
}

// Copies chars[0, length) to `to`; the two must not overlap.
inline void copyBytes(char* to, const char* from, size_t length) {
  if (length >= 16) {
    if (length <= 32) {
      move<16>(to, from);
      move<16>(to + length - 16, from + length - 16);
      return;
    }
    size_t at = 0;
    for (; at + 16 < length; at += 16) move<16>(to + at, from + at);
    move<16>(to + length - 16, from + length - 16);
  } else if (length >= 8) {
    move<8>(to, from);
    move<8>(to + length - 8, from + length - 8);
  } else if (length >= 4) {
    move<4>(to, from);
    move<4>(to + length - 4, from + length - 4);
  } else if (length > 0) {
    // Below 4 characters the three places lie within the text: for one character all three are its first.
    to[0] = from[0];
    // cppcheck-suppress [arrayIndexOutOfBoundsCond,objectIndex]
    to[length / 2] = from[length / 2];
    // cppcheck-suppress [arrayIndexOutOfBoundsCond,objectIndex]
    to[length - 1] = from[length - 1];
  }
}

// The length of a NUL-terminated text, read in aligned 16-byte blocks, as the C library's strlen reads it:
// an aligned block never reaches into a page that the text does not, though it may hold bytes past the
// text's end, which the address sanitizer would take for a fault.
__attribute__((no_sanitize_address)) inline size_t textLength(const char* text) {
#if defined(__SSE2__)
  const auto start = reinterpret_cast<uintptr_t>(text);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the aligned block the text starts in is where reading starts
  const auto* block = reinterpret_cast<const __m128i*>(start & ~uintptr_t{15});
  const __m128i zero = _mm_setzero_si128();
  auto ends =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero))) >> (start & 15);
  if (ends != 0) return static_cast<size_t>(__builtin_ctz(ends));
  for (;;) {
    ++block;
    ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero)));
    if (ends != 0)
      return static_cast<size_t>(reinterpret_cast<const char*>(block) - text) +
             static_cast<size_t>(__builtin_ctz(ends));
  }
#else
  return strlen(text);
#endif
}

}  // namespace telquar8

#endif
