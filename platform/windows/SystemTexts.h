// SystemTexts.h: the text work of the Windows services, kept apart from the system calls around it so
// that it builds and is tested everywhere: the system's message for an error as the program's entries
// quote it, the PATH list that keeps only fully qualified folders, and the program's own folder.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/TextRoom.h"

namespace nolvet::system {

// The system's message for an error.
class SystemMessage {
 public:
  // The message, without the line ends and blanks at its end.
  [[nodiscard]] std::string_view View() const {
    const std::string_view text = text_.View();
    return text.substr(0, text.find_last_not_of("\n\r ") + 1);  // npos + 1: nothing else is left
  }

  // Shapes `raw`, the message as the system's table holds it with its inserts left in. Each insert (%1 to
  // %99..., a printf form such as %1!s! included) is filled with `file`; %n, %r and %0 each become a
  // space; %t a tab; %% and every other escape the character after the '%'; a '%' at the very end stays.
  // A message left empty is "system error <code>".
  void Shape(std::string_view raw, std::string_view file, unsigned long code);

 private:
  static constexpr size_t kRoom = 2047;

  void Put(char c) { Put(std::string_view(&c, 1)); }
  void Put(std::string_view text) { text_.AppendCut(kRoom, {text}); }

  // Cut at its room, the message as shaped up to there, then trimmed as any end is.
  TextRoom<kRoom> text_;
};

// Keeps the fully qualified entries (C:\..., C:/..., \\server\..., quoted or not) of the PATH list
// path[0, length), in their order and as written, at the front of the same buffer, joined by ';' and
// ended by a NUL, which needs room for length + 1 characters. False, the list left as it is, when there is
// none (length 0) or it was cut (length not below `room`, the buffer's size).
bool KeepFullyQualified(wchar_t* path, size_t length, size_t room);

// The length of the folder part of the program's path path[0, length): everything before its last '\' or
// '/', 0 when it has none or the path was cut (length not below `room`).
size_t FolderLength(const wchar_t* path, size_t length, size_t room);

}  // namespace nolvet::system
