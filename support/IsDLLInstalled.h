// IsDLLInstalled.h: the presence probe of the support library and the version the run requires.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Outside.h"

namespace nolvet {

// The lowest library version the program runs with, in hundredths.
constexpr int32_t kMinimumLibVersion = 119;

// Gives -1 when a call of LibVersion succeeds, whatever it returns; 0, after one error entry, when it fails,
// with `absence` saying why (a missing file, a damaged one, or no LibVersion in it) for the not-installed
// entry that follows. An error met while that entry is written is not handled here: it passes to the
// caller, as `error` with no value.
[[nodiscard]] std::optional<int16_t> IsDLLInstalled(Outside& outside, EntryKind& absence, RunError& error);

}  // namespace nolvet
