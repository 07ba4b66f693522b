/* EdgeLibrary.c: a support library whose text results are the edge cases of the interface, chosen by
 * NOLVET_EDGE_TEXT: "null" (a NULL result), "empty" (a block of no characters), "long" (one MiB) or
 * "short-prefix" (the characters "ABCDEF" under a length of 2: the text is "AB").
 * Built with NOLVET_WITHOUT_<function> defined, it lacks that one export. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static char* EdgeText(void) {
  const char* kind = getenv("NOLVET_EDGE_TEXT");
  if (kind == NULL || strcmp(kind, "null") == 0) return NULL;
  if (strcmp(kind, "short-prefix") == 0) {
    const uint32_t length = 2;
    char* block = malloc(sizeof length + sizeof "ABCDEF");
    if (block == NULL) return NULL;
    memcpy(block, &length, sizeof length);
    memcpy(block + sizeof length, "ABCDEF", sizeof "ABCDEF");
    return block + sizeof length;
  }
  uint32_t length = strcmp(kind, "long") == 0 ? 1u << 20 : 0;
  char* block = malloc(sizeof length + length + 1);
  if (block == NULL) return NULL;
  memcpy(block, &length, sizeof length);
  memset(block + sizeof length, 'e', length);
  block[sizeof length + length] = '\0';
  return block + sizeof length;
}

static int32_t Put(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(1, text, length);
    if (n <= 0) return -1;
    text += n;
    length -= (size_t)n;
  }
  return 0;
}

#ifndef NOLVET_WITHOUT_LibVersion
EXPORT int32_t LibVersion(void) { return 134; }
#endif
#ifndef NOLVET_WITHOUT_OpenConsole
EXPORT int32_t OpenConsole(void) { return 0; }
#endif
#ifndef NOLVET_WITHOUT_WriteLn
EXPORT int32_t WriteLn(const char* text) { return Put(text, strlen(text)) == 0 ? Put("\n", 1) : -1; }
#endif
#ifndef NOLVET_WITHOUT_Writes
EXPORT int32_t Writes(const char* text) { return Put(text, strlen(text)); }
#endif
#ifndef NOLVET_WITHOUT_Randomise
EXPORT int32_t Randomise(int32_t seed) {
  (void)seed;
  return 0;
}
#endif
#ifndef NOLVET_WITHOUT_Random
EXPORT int32_t Random(int32_t low, int32_t high) {
  (void)high;
  return low;
}
#endif
#ifndef NOLVET_WITHOUT_CharToHex
EXPORT char* CharToHex(int16_t value) {
  (void)value;
  return EdgeText();
}
#endif
#ifndef NOLVET_WITHOUT_PHPDateNow
EXPORT char* PHPDateNow(const char* format) {
  (void)format;
  return EdgeText();
}
#endif
#ifndef NOLVET_WITHOUT_InNativeConsole
EXPORT int16_t InNativeConsole(void) { return 0; }
#endif
#ifndef NOLVET_WITHOUT_CloseConsole
EXPORT int32_t CloseConsole(void) { return 0; }
#endif
