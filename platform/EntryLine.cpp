// EntryLine.cpp: the entry as one line of standard error.
#include "platform/EntryLine.h"

#include <string_view>

namespace nolvet {

namespace {

constexpr char kPrefix[] = "nolvet: ";
constexpr char kDigits[] = "0123456789abcdef";

// What a control byte or the backslash, which opens every escape, would make of a terminal or of a log
// that a reader takes one line for one entry.
bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// The character as the line shows it, in `room` when it is escaped.
std::string_view Shown(const char* c, char (&room)[4]) {
  const auto byte = static_cast<unsigned char>(*c);
  if (!Escaped(byte)) return {c, 1};
  if (byte == '\r') return "\\r";
  if (byte == '\n') return "\\n";
  if (byte == '\\') return "\\\\";
  room[0] = '\\';
  room[1] = 'x';
  room[2] = kDigits[byte >> 4];
  room[3] = kDigits[byte & 0xf];
  return {room, sizeof room};
}

}  // namespace

EntryLine::EntryLine(const char* text) {
  size_t needed = sizeof kPrefix;  // the prefix and the line feed
  char room[4];
  for (const char* c = text; *c != '\0'; ++c) needed += Shown(c, room).size();
  line_.AppendCut(needed, {kPrefix});  // room for the whole line, or the room in place without that memory
  const size_t feed = line_.Length() + line_.Room() - 1;  // the line feed's place, kept whatever the text
  for (; *text != '\0'; ++text) {
    const std::string_view character = Shown(text, room);
    if (line_.Length() + character.size() > feed) break;
    line_.AppendCut(feed, {character});
  }
  line_.AppendCut(feed + 1, {"\n"});
}

}  // namespace nolvet
