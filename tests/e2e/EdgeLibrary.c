/* EdgeLibrary.c: a support library whose text results are the edge cases of the interface, chosen by
 * NOLVET_EDGE_TEXT: "null" (a NULL result), "empty" (a block of no characters), "long" (one MiB),
 * "short-prefix" (the characters "ABCDEF" under a length of 2: the text is "AB") or "inner-nul" (a length of
 * 3 over "A", NUL, "B"). Its WriteLn and Writes write a text up to its first NUL.
 * Built with <function> defined as another name, it lacks that one export. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* A text result: `length` under the prefix, then the `size` bytes of `chars`. */
static char* Block(uint32_t length, const char* chars, size_t size) {
  char* block = malloc(sizeof length + size);
  if (block == NULL) return NULL;
  memcpy(block, &length, sizeof length);
  memcpy(block + sizeof length, chars, size);
  return block + sizeof length;
}

static char* EdgeText(void) {
  const char* kind = getenv("NOLVET_EDGE_TEXT");
  if (kind == NULL || strcmp(kind, "null") == 0) return NULL;
  if (strcmp(kind, "short-prefix") == 0) return Block(2, "ABCDEF", sizeof "ABCDEF");
  if (strcmp(kind, "inner-nul") == 0) return Block(3, "A\0B", sizeof "A\0B");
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

EXPORT int32_t LibVersion(void) { return 134; }
EXPORT int32_t OpenConsole(void) { return 0; }
EXPORT int32_t WriteLn(const char* text) { return Put(text, strlen(text)) == 0 ? Put("\n", 1) : -1; }
EXPORT int32_t Writes(const char* text) { return Put(text, strlen(text)); }
EXPORT int32_t Randomise(int32_t seed) {
  (void)seed;
  return 0;
}
EXPORT int32_t Random(int32_t low, int32_t high) {
  (void)high;
  return low;
}
EXPORT char* CharToHex(int16_t value) {
  (void)value;
  return EdgeText();
}
EXPORT char* PHPDateNow(const char* format) {
  (void)format;
  return EdgeText();
}
EXPORT int16_t InNativeConsole(void) { return 0; }
EXPORT int32_t CloseConsole(void) { return 0; }
