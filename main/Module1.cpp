// Module1.cpp: the run over the seam's interface, as the tests' stand-ins drive it.
#include "main/Module1.h"

#include "main/Run.h"

namespace nolvet {

void Main(Outside& outside) { steps::Take(outside); }

}  // namespace nolvet
