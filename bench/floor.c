/* floor.c: the reference programs of the benchmark. Built plain, it is the floor: a dynamically linked C
 * program that writes the page's bytes in one write() and ends. Built with BENCH_BIND, it also binds
 * libtelquar8.so with dlopen and calls LibVersion once, the least any program that uses the library pays. */
#include <unistd.h>
#ifdef BENCH_BIND
#include <dlfcn.h>
#include <stdint.h>
#endif

#include "BenchPage.h"

int main(void) {
#ifdef BENCH_BIND
  /* Found as nolvet finds it: beside the executable first, then by the loader's own search. */
  void* library = dlopen("$ORIGIN/libtelquar8.so", RTLD_LAZY | RTLD_LOCAL);
  if (library == NULL) library = dlopen("libtelquar8.so", RTLD_LAZY | RTLD_LOCAL);
  if (library == NULL) return 1;
  int32_t (*libVersion)(void);
  *(void**)&libVersion = dlsym(library, "LibVersion"); /* the POSIX way round a pedantic C */
  if (libVersion == NULL || libVersion() < 119) return 1;
#endif
  return write(1, benchPage, sizeof benchPage) == (ssize_t)sizeof benchPage ? 0 : 1;
}
