/* NeedingLibrary.c: a support library that needs a function of another library, libtelquar8dep.so
 * (NeededLibrary.c), at the version that library was linked at: the loader refuses it, in a message that
 * names both files, where the file found under that name lacks that version or a symbol of its own. */
#include <stdint.h>

int32_t NolvetNeededValue(void);

__attribute__((visibility("default"))) int32_t LibVersion(void) { return NolvetNeededValue(); }
