// EntryKind.h: what an event-log entry is about. The run writes the same texts on every system; the kind
// lets a log that keeps event IDs (the Windows Application log) give each cause its own, so that an
// administrator can filter and alert on one cause.
#pragma once

#include <cstdint>

namespace nolvet {

enum class EntryKind : uint8_t {
  kLibraryMissing,      // the not-installed entry: no file of the library was found
  kLibraryDamaged,      // the not-installed entry: a file was found but could not be loaded
  kFunctionMissing,     // the not-installed entry: the library has no LibVersion
  kLibraryTooOld,       // the wrong-version entry
  kConsoleUnavailable,  // the console-failure entry
  kProbeError,          // the presence probe's own entry, with the loader's message
  kRunError,            // an entry of Main's handler: an error met after the start-up gates
};

inline constexpr int kEntryKindCount = 7;
static_assert(static_cast<int>(EntryKind::kRunError) + 1 == kEntryKindCount, "one count for every kind");

}  // namespace nolvet
