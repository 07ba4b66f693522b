// IsDLLInstalled.cpp: one call into the library, with a handler of its own.
#include "support/IsDLLInstalled.h"

#include "platform/RunError.h"
#include "platform/Runtime.h"

namespace nolvet {

int16_t IsDLLInstalled(Outside& outside) {
  int16_t result = -1;
  try {
    outside.LibVersion();
  } catch (const RunError& error) {
    result = 0;
    outside.EventLog(
        "Error " + FormatNumber(error.number) + " - " + error.description + ") in IsDLLInstalled()", 1);
  }
  return result;
}

}  // namespace nolvet
