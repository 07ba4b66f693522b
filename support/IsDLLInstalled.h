// IsDLLInstalled.h: the presence probe of the support library and the version the run requires.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Outside.h"

namespace nolvet {

// The lowest library version the program runs with, in hundredths.
constexpr int32_t kMinimumLibVersion = 119;

// The probe's handler: one error entry for the failed call, and why the library is taken to be absent.
[[nodiscard]] std::optional<int16_t> ReportAbsence(Outside& outside, const RunError& failure,
                                                   EntryKind& absence, RunError& error);

// Gives -1 when a call of LibVersion succeeds, whatever it returns; 0, after one error entry, when it fails,
// with `absence` saying why (a missing file, a damaged one, or no LibVersion in it) for the not-installed
// entry that follows. An error met while that entry is written is not handled here: it passes to the
// caller, as `error` with no value.
template <typename Seam>
[[nodiscard]] std::optional<int16_t> IsDLLInstalled(Seam& outside, EntryKind& absence, RunError& error) {
  RunError failure;
  if (outside.LibVersion(failure)) return -1;
  return ReportAbsence(outside, failure, absence, error);
}

}  // namespace nolvet
