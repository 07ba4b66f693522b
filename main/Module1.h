// Module1.h: the program's run. Main takes the numbered run steps in order through the seam, passing the
// three start-up gates, writing the page, and handling every error between two steps.
#pragma once

#include "platform/Outside.h"

namespace nolvet {

// Takes the whole run. Returns after the console is closed, or right after the seam's Terminate() when a
// start-up gate fails (the real Terminate() never returns).
void Main(Outside& outside);

}  // namespace nolvet
