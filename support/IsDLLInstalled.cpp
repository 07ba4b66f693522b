// IsDLLInstalled.cpp: one call into the library, with a handler of its own.
#include "support/IsDLLInstalled.h"

#include "platform/Runtime.h"
#include "platform/Text.h"

namespace nolvet {
namespace {

// The entry of the probe's handler: "Error 48 - description) in IsDLLInstalled()", no line break.
constexpr char kProbeError[] = "Error ";
constexpr char kProbeDescription[] = " - ";
constexpr char kInIsDLLInstalled[] = ") in IsDLLInstalled()";

}  // namespace

std::optional<int16_t> IsDLLInstalled(Outside& outside, RunError& error) {
  RunError failure;
  if (outside.LibVersion(failure)) return -1;
  JoinedText entry;
  if (!entry.Join(error, kProbeError, FormatNumber(failure.Number()).View(), kProbeDescription,
                  failure.Description(), kInIsDLLInstalled) ||
      !outside.EventLog(entry.c_str(), 1, error))
    return std::nullopt;
  return 0;
}

}  // namespace nolvet
