/* EdgeLibrary.c: a support library whose text results are the edge cases of the interface, chosen by
 * NOLVET_EDGE_TEXT: "null" (a NULL result), "empty" (a block of no characters) or "long" (one MiB). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static char* EdgeText(void) {
  const char* kind = getenv("NOLVET_EDGE_TEXT");
  if (kind == NULL || strcmp(kind, "null") == 0) return NULL;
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
