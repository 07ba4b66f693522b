// nolvet.cpp: the program's entry, where the run meets the real library, the system log and the process.
#include "main/Module1.h"
#include "platform/System.h"
#include "support/LibraryOutside.h"

int main() {
  nolvet::system::PrepareProcess();
  nolvet::LibraryOutside outside;
  nolvet::Main(outside);
}
