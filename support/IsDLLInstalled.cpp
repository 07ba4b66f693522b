// IsDLLInstalled.cpp: the handler of the presence probe's one call into the library.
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

std::optional<int16_t> ReportAbsence(Outside& outside, const RunError& failure, EntryKind& absence,
                                     RunError& error) {
  JoinedText entry;
  if (!entry.Join(error, kProbeError, FormatNumber(failure.Number()).View(), kProbeDescription,
                  failure.Description(), kInIsDLLInstalled) ||
      !outside.EventLog(entry.c_str(), 1, EntryKind::kProbeError, error))
    return std::nullopt;
  absence = AbsenceCause(failure);
  return 0;
}

}  // namespace nolvet
