// Outside.h: the program's one seam to the outside world: the ten calls of the support library, the
// event log and immediate termination. The entry wires the real ones; tests hand in a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EntryKind.h"
#include "platform/RunError.h"
#include "platform/Text.h"

namespace nolvet {

// Every call but Terminate gives false, or no value, when it fails, after filling in `error`, and its result
// must be read: GCC checks gnu::warn_unused_result on a call of a virtual function, but not [[nodiscard]].
// Texts cross as NUL-terminated 8-bit text, handed over without a copy, and so do the library's results.
class Outside {
 public:
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<int32_t> LibVersion(RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<int32_t> OpenConsole(RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual bool WriteLn(const char* text, RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual bool Writes(const char* text, RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual bool Randomise(int32_t seed, RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<int32_t> Random(int32_t low, int32_t high,
                                                                               RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<TextResult> CharToHex(int16_t value,
                                                                                     RunError& error) = 0;
  // The page passes nullptr: no format at all.
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<TextResult> PHPDateNow(const char* format,
                                                                                      RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual std::optional<int16_t> InNativeConsole(RunError& error) = 0;
  [[nodiscard, gnu::warn_unused_result]] virtual bool CloseConsole(RunError& error) = 0;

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
