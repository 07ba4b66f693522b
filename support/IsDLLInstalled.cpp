// IsDLLInstalled.cpp: one call into the library, with a handler of its own.
#include "support/IsDLLInstalled.h"

#include <utility>

#include "page/LogTexts.h"
#include "platform/RunError.h"
#include "platform/Runtime.h"

namespace nolvet {

int16_t IsDLLInstalled(Outside& outside) {
  RunError error{};
  try {
    outside.LibVersion();
    return -1;
  } catch (RunError& raised) {
    error = std::move(raised);
  } catch (const std::exception& foreign) {
    error = ErrorFrom(foreign);
  }
  outside.EventLog(log::kProbeError + FormatNumber(error.number) + log::kProbeDescription +
                       error.description + log::kInIsDLLInstalled,
                   1);
  return 0;
}

}  // namespace nolvet
