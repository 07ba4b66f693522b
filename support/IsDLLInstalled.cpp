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

EntryKind AbsenceCause(const RunError& failure) {
  if (failure.Number() == kErrEntryPointMissing) return EntryKind::kFunctionMissing;
  if (failure.Number() == kErrLibraryNotLoaded && failure.FileFound()) return EntryKind::kLibraryDamaged;
  return EntryKind::kLibraryMissing;
}

}  // namespace

std::optional<int16_t> IsDLLInstalled(Outside& outside, EntryKind& absence, RunError& error) {
  RunError failure;
  if (outside.LibVersion(failure)) return -1;
  JoinedText entry;
  if (!entry.Join(error, kProbeError, FormatNumber(failure.Number()).View(), kProbeDescription,
                  failure.Description(), kInIsDLLInstalled) ||
      !outside.EventLog(entry.c_str(), 1, EntryKind::kProbeError, error))
    return std::nullopt;
  absence = AbsenceCause(failure);
  return 0;
}

}  // namespace nolvet
