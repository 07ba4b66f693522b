// nolvet.cpp: the program's entry, where the run meets the real library, the system log and the process.
#include <cstdlib>
#include <exception>

#include "main/Module1.h"
#include "support/LibraryOutside.h"

// The C++ runtime's default terminate handler writes a message to standard error, and brings a demangler
// into every request's program. Nothing may reach standard error, and Main lets no exception out, so the
// process's handler, should it ever run, just ends the process.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;  // NOLINT(bugprone-reserved-identifier)
}

int main() {
  nolvet::LibraryOutside outside;
  nolvet::Main(outside);
  return 0;
}
