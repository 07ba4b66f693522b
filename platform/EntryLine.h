// EntryLine.h: an event-log entry as standard error shows it when the log cannot take it: one line,
// "nolvet: " and the entry's text, each carriage return and line feed written as \r and \n, so that a web
// server's error log keeps the whole entry on one line of its own.
#pragma once

#include <cstddef>

#include "platform/TextRoom.h"

namespace nolvet {

class EntryLine {
 public:
  explicit EntryLine(const char* text);

  [[nodiscard]] const char* Data() const { return line_.View().data(); }
  [[nodiscard]] size_t Size() const { return line_.Length(); }

 private:
  // The line, ended by one line feed. A line too long for its room in place goes to the heap whole, in one
  // block; should that memory not be had, it is cut at the room in place, a shown line break never split,
  // still ended by its line feed.
  TextRoom<512> line_;
};

}  // namespace nolvet
