// copy.h: the library's copy of a text into its buffers, with moves of a fixed size.
//
// Most texts the library copies are a few dozen bytes: two overlapping moves of 8 or 16 bytes copy one
// without a call, and the C library's memcpy is one import fewer for the loader to bind at every load.
#ifndef TELQUAR8_COPY_H
#define TELQUAR8_COPY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

}  // namespace telquar8

#endif
