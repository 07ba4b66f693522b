// SmallBlocks.c: the C library of a copy of telquar8.dll whose msvcrt.dll import is renamed to this DLL
// (unbuffered-copy.sh): malloc refuses every block of 64 KiB or more, the console's buffer among them, and
// gives the smaller ones; every other import passes on to msvcrt.dll itself.
#include <stdlib.h>

void* SmallMalloc(size_t size) { return size < 64 * 1024 ? malloc(size) : NULL; }
