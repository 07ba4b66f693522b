/* telquar8.h: the public interface of libtelquar8, the support library that nolvet binds at run time.
 *
 * Console output, random numbers, hexadecimal and date text, the library's version and its run mode.
 * Every function has C linkage and never lets an exception escape or ends the process. A text result
 * (CharToHex, PHPDateNow) belongs to the caller, who releases it once; a NULL result is an empty text.
 * On Linux it is a length-prefixed block from malloc: the result points at the
 * first character, the four bytes before it hold the length as a uint32_t, a NUL follows the last
 * character; release it with free((char *)result - 4).
 * On Windows it is the system's length-prefixed string (a BSTR made with SysAllocStringByteLen, its
 * length in bytes from SysStringByteLen); release it with SysFreeString((BSTR)result), never with free. */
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
TELQUAR8_API char* PHPDateNow(const char* format);      /* the current local date, by the letters below */
TELQUAR8_API int16_t InNativeConsole(void);             /* non-zero: runs as a native console program */
TELQUAR8_API int32_t CloseConsole(void);                /* closes the console */

/* PHPDateNow writes the letters of PHP's date(); NULL gives "l, F j, Y", as in "Friday, December 18, 2026".
 * Names are English whatever the locale. A backslash copies the next character, any other character is
 * copied. NULL when memory runs out or the clock cannot be read.
 *   day    d 01-31, D Mon-Sun, j 1-31, l Monday-Sunday, N 1 (Monday) to 7, w 0 (Sunday) to 6,
 *          S st, nd, rd or th for j, z the day of the year from 0
 *   week   W the ISO week 01-53, o its ISO year
 *   month  F January-December, M Jan-Dec, m 01-12, n 1-12, t its number of days
 *   year   Y at least four digits, y two digits, L 1 in a leap year, else 0
 *   time   a am/pm, A AM/PM, g 1-12, G 0-23, h 01-12, H 00-23, i 00-59, s 00-59,
 *          u microseconds 000000-999999, v milliseconds 000-999, B Swatch beat 000-999
 *   zone   e the zone's name (Europe/Paris, else its abbreviation), T its abbreviation (CET, else as P),
 *          I 1 in summer time, else 0, O +0100, P +01:00, p as P but Z at UTC, Z the offset in seconds east
 *   whole  c 2026-12-18T09:30:00+01:00, r Fri, 18 Dec 2026 09:30:00 +0100, U seconds since 1970 */

#ifdef __cplusplus
}
#endif

#endif
