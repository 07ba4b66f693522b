// EntryLine.cpp: the entry as one line of standard error.
#include "platform/EntryLine.h"

namespace nolvet {

namespace {

constexpr char kPrefix[] = "nolvet: ";

bool Escaped(char c) { return c == '\r' || c == '\n'; }

}  // namespace

EntryLine::EntryLine(const char* text) {
  size_t needed = sizeof kPrefix;  // the prefix and the line feed
  for (const char* c = text; *c != '\0'; ++c) needed += Escaped(*c) ? 2 : 1;
  // Without the memory for a longer line, the room in place holds as much of it as fits.
  [[maybe_unused]] const bool whole = line_.Spill(needed);
  char* at = line_.End();
  char* const feed = at + line_.Room() - 1;  // the final line feed always has its place
  for (const char* c = kPrefix; *c != '\0' && at < feed; ++c) *at++ = *c;
  for (; *text != '\0'; ++text) {
    if (at + (Escaped(*text) ? 2 : 1) > feed) break;
    if (Escaped(*text)) {
      *at++ = '\\';
      *at++ = *text == '\r' ? 'r' : 'n';
    } else {
      *at++ = *text;
    }
  }
  *at++ = '\n';
  line_.SetEnd(at);
}

}  // namespace nolvet
