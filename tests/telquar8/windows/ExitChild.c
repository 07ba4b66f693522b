/* ExitChild.c: a Windows process that writes through the library and ends without CloseConsole, with
 * one argument: "return" leaves main, "exit" calls exit(). What reaches its standard output is what the
 * library flushed as the process ended. */
#include <stdlib.h>
#include <string.h>

#include "telquar8.h"

int main(int argc, char** argv) {
  Writes("left in the buffer");
  WriteLn(NULL);
  if (argc > 1 && strcmp(argv[1], "exit") == 0) exit(0);
  return 0;
}
