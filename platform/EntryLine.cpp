// EntryLine.cpp: the entry as one line of standard error.
#include "platform/EntryLine.h"

#include <cstdlib>

namespace nolvet {

namespace {

constexpr char kPrefix[] = "nolvet: ";

// The line's characters from `text` into `line`, at most `room` of them before the final line feed, which
// always has its place after them.
size_t Fill(const char* text, char* line, size_t room) {
  size_t at = 0;
  for (const char* c = kPrefix; *c != '\0' && at < room; ++c) line[at++] = *c;
  for (; *text != '\0'; ++text) {
    const bool shown = *text == '\r' || *text == '\n';
    if (at + (shown ? 2 : 1) > room) break;
    if (shown) {
      line[at++] = '\\';
      line[at++] = *text == '\r' ? 'r' : 'n';
    } else {
      line[at++] = *text;
    }
  }
  line[at++] = '\n';
  return at;
}

}  // namespace

EntryLine::EntryLine(const char* text) {
  size_t needed = sizeof kPrefix;  // the prefix and the line feed
  for (const char* c = text; *c != '\0'; ++c) needed += *c == '\r' || *c == '\n' ? 2 : 1;
  if (needed > sizeof inline_) {
    spill_ = static_cast<char*>(std::malloc(needed));
    if (spill_ != nullptr) {
      line_ = spill_;
      size_ = Fill(text, line_, needed - 1);
      return;
    }
  }
  size_ = Fill(text, line_, sizeof inline_ - 1);
}

EntryLine::~EntryLine() {
  if (spill_ != nullptr) std::free(spill_);
}

}  // namespace nolvet
