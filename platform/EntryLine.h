// EntryLine.h: an event-log entry as standard error shows it when the log cannot take it: one line,
// "nolvet: " and the entry's text, each carriage return and line feed written as \r and \n, the backslash as
// \\ and every other control byte as \xHH (two lower-case hex digits), so that a web server's error log keeps
// the whole entry on one unambiguous line of its own and no byte of it reaches a terminal as a command.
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
  // block; should that memory not be had, it is cut at the room in place, an escape never split,
  // still ended by its line feed.
  TextRoom<512> line_;
};

}  // namespace nolvet
