/* StandInLibrary.c: a telquar8.dll that writes nothing and lacks PHPDateNow, so that the run meets one
 * missing entry point after the start-up gates. Built with NOLVET_WITHOUT_LIBVERSION it lacks LibVersion
 * too, with NOLVET_LIB_VERSION=N it reports version N, with NOLVET_CONSOLE_RESULT=-1 it cannot open the
 * console: each a cause of its own for the start-up gates. */
#include <windows.h> /* first: oleauto.h builds on its types */

#include <oleauto.h>
#include <stdint.h>

#ifndef NOLVET_LIB_VERSION
#define NOLVET_LIB_VERSION 134
#endif
#ifndef NOLVET_CONSOLE_RESULT
#define NOLVET_CONSOLE_RESULT 0
#endif

#ifndef NOLVET_WITHOUT_LIBVERSION
__declspec(dllexport) int32_t LibVersion(void) { return NOLVET_LIB_VERSION; }
#endif
__declspec(dllexport) int32_t OpenConsole(void) { return NOLVET_CONSOLE_RESULT; }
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
