// Outside.h: the program's one seam to the outside world: the ten calls of the support library, the
// event log and immediate termination. The entry wires the real ones; tests hand in a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EntryKind.h"
#include "platform/RunError.h"
#include "platform/TextResult.h"

namespace nolvet {

// Every call but Terminate gives false when it fails, after filling in `error`; a result is set only by a
// call that succeeds. Texts cross as NUL-terminated 8-bit text, handed over without a copy, and so do the
// library's text results.
class Outside {
 public:
  virtual bool LibVersion(int32_t& version, RunError& error) = 0;
  virtual bool OpenConsole(int32_t& result, RunError& error) = 0;
  virtual bool WriteLn(const char* text, RunError& error) = 0;
  virtual bool Writes(const char* text, RunError& error) = 0;
  virtual bool Randomise(int32_t seed, RunError& error) = 0;
  virtual bool Random(int32_t low, int32_t high, int32_t& drawn, RunError& error) = 0;
  virtual bool CharToHex(int16_t value, TextResult& hex, RunError& error) = 0;
  // The page passes nullptr: no format at all.
  virtual bool PHPDateNow(const char* format, TextResult& date, RunError& error) = 0;
  virtual bool InNativeConsole(int16_t& result, RunError& error) = 0;
  virtual bool CloseConsole(RunError& error) = 0;

  // One entry per call; without a type the entry takes the log's default (information) type. The kind
  // says what the entry is about; the text alone is what the log shows.
  virtual bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) = 0;

  // Ends the process at once. A stand-in may return; the run then stops as though the process had ended.
  virtual void Terminate() = 0;

 protected:
  // Never deleted through the seam: the entry and the tests own their stand-ins whole.
  ~Outside() = default;
};

}  // namespace nolvet
