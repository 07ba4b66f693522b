// version.cpp: the library's version, fixed when it is built.
#include "telquar8.h"

int32_t LibVersion(void) { return TELQUAR8_VERSION; }
