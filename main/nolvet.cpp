// nolvet.cpp: the program's entry, where the run meets the real library, the system log and the process.
#include <cstdlib>
#include <exception>

#include "main/Module1.h"
#include "support/LibraryOutside.h"

int main() {
  // The runtime's default terminate handler writes a message to standard error, where nothing may go. Main
  // lets no exception of the run out, so the handler runs only on a fault of the program itself; it ends the
  // process without a word.
  std::set_terminate(std::abort);
  nolvet::LibraryOutside outside;
  nolvet::Main(outside);
  return 0;
}
