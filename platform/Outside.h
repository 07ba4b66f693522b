// Outside.h: the program's one seam to the outside world: the ten calls of the support library, the
// event log and immediate termination. The entry wires the real ones; tests hand in a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EntryKind.h"
#include "platform/LibraryFunctions.h"
#include "platform/RunError.h"
#include "platform/Text.h"

namespace nolvet {

// The seam's calls by name: the library's functions in the list's order, then the log and termination.
enum class Call {
#define NOLVET_CALL_NAME(name, ...) name,
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_CALL_NAME)
#undef NOLVET_CALL_NAME
      EventLog,
  Terminate,
};
inline constexpr int kLibraryCalls = static_cast<int>(Call::EventLog);

// Every call but Terminate gives false, or no value, when it fails, after filling in `error`, and its result
// must be read: GCC checks gnu::warn_unused_result on a call of a virtual function, but not [[nodiscard]].
// Texts cross as NUL-terminated 8-bit text, handed over without a copy, and so do the library's results.
class Outside {
 public:
// The library's calls, one per function of the list (platform/LibraryFunctions.h).
#define NOLVET_DECLARE_CALL(name, file, result, takes, parameters, arguments) \
  [[nodiscard, gnu::warn_unused_result]] virtual SeamResult<result, Takes::k##takes> name parameters = 0;
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_DECLARE_CALL)
#undef NOLVET_DECLARE_CALL

  // One entry per call; without a type the entry takes the log's default (information) type. The kind
  // says what the entry is about; the text alone is what the log shows.
  [[nodiscard, gnu::warn_unused_result]] virtual bool EventLog(const char* text, std::optional<int32_t> type,
                                                               EntryKind kind, RunError& error) = 0;

  // Ends the process at once. A stand-in may return; the run then stops as though the process had ended.
  virtual void Terminate() = 0;

 protected:
  // Never deleted through the seam: the entry and the tests own their stand-ins whole.
  ~Outside() = default;
};

}  // namespace nolvet
