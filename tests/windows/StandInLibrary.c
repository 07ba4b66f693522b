/* StandInLibrary.c: a telquar8.dll that writes nothing and lacks PHPDateNow, so that the run meets one
 * missing entry point after the start-up gates. Built with NOLVET_WITHOUT_LIBVERSION it lacks LibVersion
 * too, with NOLVET_LIB_VERSION=N it reports version N, with NOLVET_CONSOLE_RESULT=-1 it cannot open the
 * console: each a cause of its own for the start-up gates. Built with NOLVET_DATE_LENGTH=N it has a
 * PHPDateNow whose date is N digits (0123456789 over and over) and writes its output to standard output. */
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
#ifdef NOLVET_DATE_LENGTH
static int32_t Put(const char* text, DWORD length) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL) && written == length ? 0
                                                                                                       : -1;
}
__declspec(dllexport) int32_t Writes(const char* text) { return Put(text, (DWORD)lstrlenA(text)); }
__declspec(dllexport) int32_t WriteLn(const char* text) { return Writes(text) == 0 ? Put("\n", 1) : -1; }
__declspec(dllexport) char* PHPDateNow(const char* format) {
  (void)format;
  char date[NOLVET_DATE_LENGTH];
  for (int n = 0; n < NOLVET_DATE_LENGTH; ++n) date[n] = (char)('0' + n % 10);
  return (char*)SysAllocStringByteLen(date, NOLVET_DATE_LENGTH);
}
#else
__declspec(dllexport) int32_t WriteLn(const char* text) {
  (void)text;
  return 0;
}
__declspec(dllexport) int32_t Writes(const char* text) {
  (void)text;
  return 0;
}
#endif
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
