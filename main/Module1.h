// Module1.h: the program's run. Main takes the numbered run steps in order through the seam, passing the
// three start-up gates, writing the page, and handling every error between two steps.
#pragma once

#include "platform/Outside.h"

namespace nolvet {

class LibraryOutside;

// Takes the whole run. Returns after the console is closed, or right after the seam's Terminate() when a
// start-up gate fails (the real Terminate() never returns). The same run over the real seam makes its calls
// without dispatch through the interface.
void Main(Outside& outside);
void Main(LibraryOutside& outside);

}  // namespace nolvet
