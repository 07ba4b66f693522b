// EntryLine.cpp: the entry as one line of standard error.
#include "platform/EntryLine.h"

#include <string_view>

namespace nolvet {

namespace {

constexpr char kPrefix[] = "nolvet: ";

bool Escaped(char c) { return c == '\r' || c == '\n'; }

}  // namespace

EntryLine::EntryLine(const char* text) {
  size_t needed = sizeof kPrefix;  // the prefix and the line feed
  for (const char* c = text; *c != '\0'; ++c) needed += Escaped(*c) ? 2 : 1;
  line_.AppendCut(needed, {kPrefix});  // room for the whole line, or the room in place without that memory
  const size_t feed = line_.Length() + line_.Room() - 1;  // the line feed's place, kept whatever the text
  for (; *text != '\0'; ++text) {
    std::string_view character(text, 1);
    if (*text == '\r') character = "\\r";
    if (*text == '\n') character = "\\n";
    if (line_.Length() + character.size() > feed) break;
    line_.AppendCut(feed, {character});
  }
  line_.AppendCut(feed + 1, {"\n"});
}

}  // namespace nolvet
