// LibraryMain.cpp: the run over the real seam, each of its calls made directly. An object of its own, so
// that a program that drives the run through a stand-in never links the system services behind it.
#include "main/Module1.h"
#include "main/Run.h"
#include "support/LibraryOutside.h"

namespace nolvet {

void Main(LibraryOutside& outside) { steps::Take(outside); }

}  // namespace nolvet
