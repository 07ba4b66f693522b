// Outside.h: the program's one seam to the outside world: the ten calls of the support library, the
// event log and immediate termination. The entry wires the real ones; tests hand in a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/TextResult.h"

namespace nolvet {

// Any call may raise RunError. Texts cross as 8-bit text, handed over without a copy, and so do the
// library's text results.
class Outside {
 public:
  virtual ~Outside() = default;

  virtual int32_t LibVersion() = 0;
  virtual int32_t OpenConsole() = 0;
  virtual void WriteLn(const char* text) = 0;  // NUL-terminated, as the library takes it
  virtual void Writes(const char* text) = 0;
  virtual void Randomise(int32_t seed) = 0;
  virtual int32_t Random(int32_t low, int32_t high) = 0;
  virtual TextResult CharToHex(int16_t value) = 0;
  virtual TextResult PHPDateNow(const char* format) = 0;  // the page passes nullptr: no format at all
  virtual int16_t InNativeConsole() = 0;
  virtual void CloseConsole() = 0;

  // One entry per call; without a type the entry takes the log's default (information) type.
  virtual void EventLog(const std::string& text, std::optional<int32_t> type) = 0;

  // Ends the process at once. A stand-in may return; the run then stops as though the process had ended.
  virtual void Terminate() = 0;
};

}  // namespace nolvet
