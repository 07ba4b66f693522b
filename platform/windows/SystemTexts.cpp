// SystemTexts.cpp: the system's message, the PATH list and the program's folder, as plain text.
#include "platform/windows/SystemTexts.h"

#include <algorithm>
#include <charconv>

namespace nolvet::system {

void SystemMessage::Shape(std::string_view raw, std::string_view file, unsigned long code) {
  for (size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '%' || at + 1 == raw.size()) {
      Put(raw[at]);
    } else if (raw[at + 1] >= '1' && raw[at + 1] <= '9') {
      // The insert's number, to its last digit; a printf form may follow it.
      at = std::min(raw.find_first_not_of("0123456789", at + 1), raw.size()) - 1;
      if (raw.substr(at + 1, 1) == "!") {  // %1!s!
        const size_t close = raw.find('!', at + 2);
        if (close != std::string_view::npos) at = close;
      }
      Put(file);
    } else {
      // %n and %r break the line and %0 ends the text: each becomes a space, trimmed at the end. %% and
      // the other escapes stand for their character.
      const char escaped = raw[++at];
      if (escaped == 'n' || escaped == 'r' || escaped == '0') {
        Put(' ');
      } else {
        Put(escaped == 't' ? '\t' : escaped);
      }
    }
  }
  if (View().empty()) {
    text_.Clear();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
    Put("system error ");
    Put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
}

bool KeepFullyQualified(wchar_t* path, size_t length, size_t room) {
  if (length == 0 || length >= room) return false;
  size_t kept = 0;  // the kept entries are moved to the front of the same buffer
  for (std::wstring_view rest(path, length); !rest.empty();) {
    const std::wstring_view entry = rest.substr(0, rest.find(L';'));
    rest.remove_prefix(std::min(entry.size() + 1, rest.size()));
    const bool quoted = entry.substr(0, 1) == L"\"";
    const std::wstring_view name = entry.substr(quoted ? 1 : 0);
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive = name.size() >= 3 && (name[0] | 0x20) >= L'a' && (name[0] | 0x20) <= L'z' &&
                       name[1] == L':' && separator(name[2]);
    const bool share = name.size() >= 2 && separator(name[0]) && separator(name[1]);
    if (drive || share) {
      if (kept != 0) path[kept++] = L';';
      for (const wchar_t c : entry) path[kept++] = c;
    }
  }
  path[kept] = L'\0';
  return true;
}

size_t FolderLength(const wchar_t* path, size_t length, size_t room) {
  if (length >= room) return 0;
  const size_t slash = std::wstring_view(path, length).find_last_of(L"\\/");
  return slash != std::wstring_view::npos ? slash : 0;
}

}  // namespace nolvet::system
