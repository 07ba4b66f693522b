// IsDLLInstalled.cpp: one call into the library, with a handler of its own.
#include "support/IsDLLInstalled.h"

#include "page/JoinedText.h"
#include "page/LogTexts.h"
#include "platform/Runtime.h"

namespace nolvet {
namespace {

EntryKind AbsenceCause(const RunError& failure) {
  if (failure.Number() == kErrEntryPointMissing) return EntryKind::kFunctionMissing;
  if (failure.Number() == kErrLibraryNotLoaded && failure.FileFound()) return EntryKind::kLibraryDamaged;
  return EntryKind::kLibraryMissing;
}

}  // namespace

bool IsDLLInstalled(Outside& outside, int16_t& installed, EntryKind& absence, RunError& error) {
  int32_t version = 0;
  RunError failure;
  if (outside.LibVersion(version, failure)) {
    installed = -1;
    return true;
  }
  page::JoinedText entry;
  if (!entry.Join(error, log::kProbeError, FormatNumber(failure.Number()).View(), log::kProbeDescription,
                  failure.Description(), log::kInIsDLLInstalled) ||
      !outside.EventLog(entry.c_str(), 1, EntryKind::kProbeError, error))
    return false;
  installed = 0;
  absence = AbsenceCause(failure);
  return true;
}

}  // namespace nolvet
