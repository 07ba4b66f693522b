/* LibraryWithoutDate.c: a telquar8.dll that lacks PHPDateNow and writes nothing, so the run meets one
 * missing entry point after the start-up gates. */
#include <windows.h> /* first: oleauto.h builds on its types */

#include <oleauto.h>
#include <stdint.h>

__declspec(dllexport) int32_t LibVersion(void) { return 134; }
__declspec(dllexport) int32_t OpenConsole(void) { return 0; }
__declspec(dllexport) int32_t WriteLn(const char* text) {
  (void)text;
  return 0;
}
__declspec(dllexport) int32_t Writes(const char* text) {
  (void)text;
  return 0;
}
__declspec(dllexport) int32_t Randomise(int32_t seed) {
  (void)seed;
  return 0;
}
__declspec(dllexport) int32_t Random(int32_t low, int32_t high) {
  (void)high;
  return low;
}
__declspec(dllexport) char* CharToHex(int16_t value) {
  (void)value;
  return (char*)SysAllocStringByteLen("00", 2);
}
__declspec(dllexport) int16_t InNativeConsole(void) { return 0; }
__declspec(dllexport) int32_t CloseConsole(void) { return 0; }
