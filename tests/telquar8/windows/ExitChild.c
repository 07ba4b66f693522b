/* ExitChild.c: a Windows process that writes through the library, with one argument: "return" leaves main,
 * "exit" calls exit(), both without CloseConsole, so that what reaches its standard output is what the
 * library flushed as the process ended; "long" writes one text of 200,000 characters ('A' to 'W' over and
 * over) and closes the console, its exit status the failures of the two calls. */
#include <stdlib.h>
#include <string.h>

#include "telquar8.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "long") == 0) {
    static char text[200001];
    for (int n = 0; n < 200000; ++n) text[n] = (char)('A' + n % 23);
    return (Writes(text) != 0 ? 1 : 0) + (CloseConsole() != 0 ? 2 : 0);
  }
  Writes("left in the buffer");
  WriteLn(NULL);
  if (argc > 1 && strcmp(argv[1], "exit") == 0) exit(0);
  return 0;
}
