/* NeededLibrary.c: the library that NeedingLibrary.c needs, in two builds: the one it is linked with, at
 * version NOLVET_NEEDED_2, whose data holds the address of a symbol that no file defines, named as the
 * descriptor 109's own path; and an older one, at version NOLVET_NEEDED_1 alone. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t NolvetNeededValue(void) { return 1; }

#if defined(NOLVET_NEEDED_UNDEFINED)
extern int32_t nolvetUndefined __asm__("\"/proc/self/fd/109\"");
__attribute__((visibility("default"))) int32_t* volatile nolvetUndefinedAddress = &nolvetUndefined;
#endif
