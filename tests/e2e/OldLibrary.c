/* OldLibrary.c: a support library that reports version 1.18, too old for the program. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t LibVersion(void) { return 118; }
