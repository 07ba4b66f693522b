/* telquar8.h: the public interface of libtelquar8, the support library that nolvet binds at run time.
 *
 * Console output, random numbers, hexadecimal and date text, the library's version and its run mode.
 * Every function has C linkage and never lets an exception escape or ends the process. A text result is a
 * length-prefixed block from malloc: the result points at the first character, the four bytes before it
 * hold the length as a uint32_t, a NUL follows the last character; release it
 * with free((char *)result - 4). A NULL result is an empty text. */
#ifndef TELQUAR8_H
#define TELQUAR8_H

#include <stdint.h>

#if defined(_WIN32)
#define TELQUAR8_API __declspec(dllexport)
#else
#define TELQUAR8_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TELQUAR8_API int32_t LibVersion(void);                  /* the version in hundredths: 134 is 1.34 */
TELQUAR8_API int32_t OpenConsole(void);                 /* -1: no console; any other value: opened */
TELQUAR8_API int32_t WriteLn(const char* text);         /* writes text, then the line end */
TELQUAR8_API int32_t Writes(const char* text);          /* writes text alone */
TELQUAR8_API int32_t Randomise(int32_t seed);           /* prepares the generator of Random */
TELQUAR8_API int32_t Random(int32_t low, int32_t high); /* a number from low to high */
TELQUAR8_API char* CharToHex(int16_t value);            /* two hexadecimal digits for 0 to 255 */
TELQUAR8_API char* PHPDateNow(const char* format);      /* the current date; NULL: the default form */
TELQUAR8_API int16_t InNativeConsole(void);             /* non-zero: runs as a native console program */
TELQUAR8_API int32_t CloseConsole(void);                /* closes the console */

#ifdef __cplusplus
}
#endif

#endif
